#pragma once
// Whether the desktop shows tray icons: a status-notifier host is registered with the session's
// StatusNotifierWatcher. The listener hears the state found at start and each change after it,
// on the main thread, until the watch ends.

#include <functional>
#include <memory>

namespace corva::platform {

using TrayHostListener = std::function<void(bool host_present)>;

class TrayHostWatch {
 public:
  virtual ~TrayHostWatch() = default;
};

// Watches the session bus's StatusNotifierWatcher; null without a session bus.
std::unique_ptr<TrayHostWatch> watch_tray_host(TrayHostListener listener);

}  // namespace corva::platform
