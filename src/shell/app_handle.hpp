#pragma once
// Process-wide slots of the shell: the application handle (stored by the set-up, read by the
// panel operations and the settings window) and the mark that the application has begun to end.

#include <functional>
#include <memory>
#include <mutex>

#include "platform/webview_shell.hpp"

namespace corva::shell {

// APP_HANDLE: the handle behind a mutex. `with_app_handle` keeps the mutex for the whole call and
// hands the handle (null while none is stored) to `work`.
class AppHandleSlot {
 public:
  void store(std::shared_ptr<platform::WebviewShell> handle);
  std::shared_ptr<platform::WebviewShell> get() const;
  template <class Work>
  auto with(Work&& work) {
    std::lock_guard lock(mutex_);
    return work(handle_);
  }
  void reset_for_tests();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::WebviewShell> handle_;
};

AppHandleSlot& APP_HANDLE();

// Set when the event loop has ended (an exit passed, a restart, a termination signal); late
// feedback work does nothing afterwards.
void begin_shutdown();
bool shutdown_began();
void reset_shutdown_for_tests();

}  // namespace corva::shell
