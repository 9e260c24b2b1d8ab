/*
 * Keeps the process-wide application handle and the shutdown mark. The handle is guarded by its
 * slot's mutex, while the mark is a separate atomic, so asking for it does not wait for work that
 * holds the mutex.
 */
#include "shell/app_handle.hpp"

#include <atomic>

namespace corva::shell {
namespace {
std::atomic<bool> g_shutdown{false};
}

void AppHandleSlot::store(std::shared_ptr<platform::WebviewShell> handle) {
  std::lock_guard lock(mutex_);
  handle_ = std::move(handle);
}

std::shared_ptr<platform::WebviewShell> AppHandleSlot::get() const {
  std::lock_guard lock(mutex_);
  // The caller gets a shared owner, so the shell stays alive for it even if the slot is emptied
  // meanwhile.
  return handle_;
}

void AppHandleSlot::reset_for_tests() { store(nullptr); }

AppHandleSlot& APP_HANDLE() {
  static AppHandleSlot slot;
  return slot;
}

void begin_shutdown() { g_shutdown.store(true, std::memory_order_release); }
bool shutdown_began() { return g_shutdown.load(std::memory_order_acquire); }
void reset_shutdown_for_tests() { g_shutdown.store(false, std::memory_order_release); }

}  // namespace corva::shell
