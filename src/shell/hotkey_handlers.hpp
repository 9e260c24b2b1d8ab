#pragma once
// The handlers of the primary hotkey and of the cancel shortcut. They run on the main thread,
// never take the coordinator's lock and never wait: they send page events and application
// events, and raise the cancel flag.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/app_state.hpp"
#include "core/event_bus.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/webview_shell.hpp"
#include "util/clock.hpp"

namespace corva::shell::hotkey {

// What one registration's handlers hold. All shared references; none is the coordinator.
struct HandlerCaptures {
  platform::WebviewShell* app = nullptr;  // the application handle, alive as long as the process
  std::shared_ptr<core::AppState> app_state;
  std::shared_ptr<core::EventBus> event_bus;
  std::shared_ptr<const util::Clock> clock;
};

// Belongs to one registration of the primary hotkey.
struct PressState {
  std::atomic<bool> key_down{false};
  std::atomic<std::uint64_t> last_press_ms{0};  // milliseconds since the Unix epoch
};

void hotkey_press_handler(const HandlerCaptures& captures, PressState& press, platform::ShortcutState state);
void cancel_shortcut_handler(const HandlerCaptures& captures, platform::ShortcutState state);

// Service handlers around the two; the primary one with fresh press state.
platform::ShortcutHandler make_hotkey_press_handler(HandlerCaptures captures);
platform::ShortcutHandler make_cancel_shortcut_handler(HandlerCaptures captures);

}  // namespace corva::shell::hotkey
