#pragma once
// A mutex-guarded value that remembers when a holder left during stack unwinding (an exception
// escaping while the guard lived): the next lock reports the poisoning, still handing out the
// value, like a poisoned Rust mutex.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>
#include <utility>

namespace corva::util {

inline constexpr std::string_view POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";
inline constexpr std::string_view POISON_ERROR_DEBUG = "PoisonError { .. }";

template <class T>
class Poisonable {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_)
        owner_->poisoned_.store(true, std::memory_order_release);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Poisonable;
    explicit Guard(Poisonable& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Poisonable* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  // The lock was poisoned; the guard is still held and can be taken back.
  class PoisonError {
   public:
    explicit PoisonError(Guard guard) : guard_(std::move(guard)) {}
    Guard into_inner() && { return std::move(guard_); }
    Guard& get_mut() { return guard_; }
    static std::string_view display() { return POISONED_LOCK_TEXT; }
    static std::string_view debug() { return POISON_ERROR_DEBUG; }

   private:
    Guard guard_;
  };

  using LockResult = std::expected<Guard, PoisonError>;

  Poisonable() = default;
  explicit Poisonable(T value) : value_(std::move(value)) {}
  Poisonable(const Poisonable&) = delete;
  Poisonable& operator=(const Poisonable&) = delete;

  [[nodiscard]] LockResult lock() {
    Guard guard(*this);
    if (poisoned_.load(std::memory_order_acquire)) return std::unexpected(PoisonError(std::move(guard)));
    return guard;
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
  void clear_poison() { poisoned_.store(false, std::memory_order_release); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace corva::util
