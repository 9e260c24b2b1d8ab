#pragma once
// A set-once slot for a process-wide callback (internal to the hooks). Reading it takes no
// lock: the callback is published once through an atomic pointer and lives until a test reset.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace corva::core::hook_detail {

template <class Callback>
class HookSlot {
 public:
  // Stores the callback when the slot is empty; returns false (and drops it) otherwise.
  bool set(Callback callback) {
    std::lock_guard lock(mutex_);
    if (current_.load(std::memory_order_acquire) != nullptr) return false;
    owned_.push_back(std::make_unique<Callback>(std::move(callback)));
    current_.store(owned_.back().get(), std::memory_order_release);
    return true;
  }

  // The stored callback or nullptr.
  const Callback* get() const { return current_.load(std::memory_order_acquire); }

  // Tests only: the slot reads as empty again. Earlier callbacks stay allocated, so a
  // thread still calling one is never left with a dangling pointer.
  void reset() {
    std::lock_guard lock(mutex_);
    current_.store(nullptr, std::memory_order_release);
  }

 private:
  std::mutex mutex_;
  std::atomic<const Callback*> current_{nullptr};
  std::vector<std::unique_ptr<Callback>> owned_;
};

}  // namespace corva::core::hook_detail
