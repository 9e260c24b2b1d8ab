/*
 * Shows, hides and configures the overlay and tooltip windows by queueing work for the main
 * thread, and tells their pages what to draw. Each call_ function finds the app and the window
 * under the APP_HANDLE lock, then goes through the overlay namespace, where configure_panel and
 * order_panel build the tasks. The tasks share ownership of the window, so they may run after the
 * call that queued them has returned. Overlay calls return their errors, apart from a failed
 * configuration; tooltip calls return nothing and log most failures.
 */
#include "shell/panels.hpp"

#include <mutex>
#include <optional>

#include "shell/app_handle.hpp"
#include "util/log.hpp"

namespace corva::shell {
namespace overlay {
namespace {

using platform::NativePanel;
using platform::WebviewShell;
using platform::Window;

// Fails only when the task cannot be queued. Success says nothing of the task's outcome, which has
// to come back by other means, such as ConfigurationStatus.
Status on_main(WebviewShell& app, std::function<void()> task) {
  if (auto queued = app.run_on_main(std::move(task)); !queued)
    return std::unexpected("Failed to run on main thread: " + queued.error());
  return {};
}

// Carries the task's error back to configure_panel. The mutex is needed because the main thread
// may write while the queueing thread reads.
struct ConfigurationStatus {
  std::mutex mutex;
  std::optional<std::string> error;
};

struct PanelKind {
  std::string_view start_line;
  std::string_view window_error;
  std::string_view success_line;
  bool ignores_mouse_events;
  bool log_steps;
};

constexpr PanelKind OVERLAY_PANEL{
    "Configuring overlay as NSPanel with floating window level",
    "Failed to get NSWindow for NSPanel configuration: ", "NSPanel configuration completed successfully", false, true};
// Clicks pass through the tooltip to what lies beneath, while the overlay receives them; only the
// overlay logs each setting step.
constexpr PanelKind TOOLTIP_PANEL{"Configuring tooltip as NSPanel with click-through behavior",
                                  "Failed to get NSWindow for tooltip configuration: ",
                                  "Tooltip NSPanel configuration completed successfully", true, false};

void apply_panel_settings(NativePanel& panel, const PanelKind& kind) {
  panel.set_level(FLOATING_WINDOW_LEVEL);
  if (kind.log_steps) util::log::debug(LOG_TARGET, "Set window level to NSFloatingWindowLevel");
  panel.set_collection_behavior(PANEL_COLLECTION_BEHAVIOR);
  if (kind.log_steps) util::log::debug(LOG_TARGET, "Set collection behavior for space handling");
  panel.set_clear_background();
  panel.set_opaque(false);
  if (kind.log_steps) util::log::debug(LOG_TARGET, "Enabled transparency with clear background");
  panel.set_ignores_mouse_events(kind.ignores_mouse_events);
  // The text is fixed at NO, which holds because the one kind with log_steps set has
  // ignores_mouse_events false.
  if (kind.log_steps) util::log::debug(LOG_TARGET, "Set ignoresMouseEvents to NO (interactive overlay)");
}

Status configure_panel(WebviewShell& app, const std::shared_ptr<Window>& window, const PanelKind& kind) {
  util::log::info(LOG_TARGET, "{}", kind.start_line);
  auto status = std::make_shared<ConfigurationStatus>();
  // The window and status are captured as shared pointers because the task may outlive this call.
  // The kind is captured by reference, which works because both callers pass constants of static
  // lifetime; a local PanelKind would dangle.
  auto queued = on_main(app, [window, status, &kind] {
    auto panel = window->native_panel();
    if (!panel) {
      std::string text = std::string(kind.window_error) + panel.error();
      util::log::error(LOG_TARGET, "{}", text);
      std::lock_guard lock(status->mutex);
      status->error = std::move(text);
      return;
    }
    apply_panel_settings(**panel, kind);
  });
  if (!queued) return queued;
  std::lock_guard lock(status->mutex);
  // Sees an error only if the task has already stored it; one that comes later goes to the log
  // alone.
  if (status->error) return std::unexpected(*status->error);
  util::log::info(LOG_TARGET, "{}", kind.success_line);
  return {};
}

// Acts on whichever window it is given, so the tooltip uses it too, although the log texts say
// overlay. A missing native panel is logged inside the task and does not reach the caller.
Status order_panel(WebviewShell& app, const std::shared_ptr<Window>& window, bool front) {
  util::log::debug(LOG_TARGET, "{}", front ? "Showing overlay using orderFront:" : "Hiding overlay using orderOut:");
  return on_main(app, [window, front] {
    auto panel = window->native_panel();
    if (!panel) {
      util::log::error(
          LOG_TARGET, "{}{}",
          front ? "Failed to get NSWindow for show: " : "Failed to get NSWindow for hide: ", panel.error());
      return;
    }
    if (front) {
      (*panel)->order_front();
      util::log::debug(LOG_TARGET, "Overlay shown successfully");
    } else {
      (*panel)->order_out();
      util::log::debug(LOG_TARGET, "Overlay hidden successfully");
    }
  });
}

}  // namespace

Status configure_overlay_as_nspanel(WebviewShell& app, const std::shared_ptr<Window>& window) {
  return configure_panel(app, window, OVERLAY_PANEL);
}
Status configure_tooltip_as_nspanel(WebviewShell& app, const std::shared_ptr<Window>& window) {
  return configure_panel(app, window, TOOLTIP_PANEL);
}
Status show_overlay_macos(WebviewShell& app, const std::shared_ptr<Window>& window) {
  return order_panel(app, window, true);
}
Status hide_overlay_macos(WebviewShell& app, const std::shared_ptr<Window>& window) {
  return order_panel(app, window, false);
}

}  // namespace overlay

using platform::PageJson;

// The order is configure, send the state, order the window in. A failed configuration is only a
// warning and the overlay still shows, but a failed emit returns before the ordering, so the
// window is not brought up without its state.
std::expected<void, std::string> call_show_overlay(std::string_view state) {
  return APP_HANDLE().with([&](const std::shared_ptr<platform::WebviewShell>& app) -> std::expected<void, std::string> {
    if (!app) return std::unexpected(std::string("App handle not initialized"));
    auto window = app->get_window(OVERLAY_LABEL);
    if (!window) return std::unexpected(std::string("Overlay window not found"));
    if (auto configured = overlay::configure_overlay_as_nspanel(*app, window); !configured)
      util::log::warn(SHELL_LOG_TARGET, "Failed to configure overlay NSPanel behavior: {}", configured.error());
    if (auto sent = app->emit("show-overlay", PageJson(std::string(state))); !sent)
      return std::unexpected("Failed to emit show-overlay event: " + sent.error());
    if (auto shown = overlay::show_overlay_macos(*app, window); !shown)
      return std::unexpected("Failed to show overlay window: " + shown.error());
    return {};
  });
}

std::expected<void, std::string> call_hide_overlay() {
  return APP_HANDLE().with([&](const std::shared_ptr<platform::WebviewShell>& app) -> std::expected<void, std::string> {
    if (!app) return std::unexpected(std::string("App handle not initialized"));
    auto window = app->get_window(OVERLAY_LABEL);
    if (!window) return std::unexpected(std::string("Overlay window not found"));
    // A failed emit returns before the order-out, so the window is left as it was.
    if (auto sent = app->emit("hide-overlay", PageJson(nullptr)); !sent)
      return std::unexpected("Failed to emit hide-overlay event: " + sent.error());
    if (auto hidden = overlay::hide_overlay_macos(*app, window); !hidden)
      return std::unexpected("Failed to hide overlay window: " + hidden.error());
    return {};
  });
}

void call_show_tooltip(std::int32_t x, std::int32_t y, std::string_view state) {
  util::log::debug(SHELL_LOG_TARGET, "show_tooltip called: x={}, y={}, state={}", x, y, state);
  APP_HANDLE().with([&](const std::shared_ptr<platform::WebviewShell>& app) {
    if (!app) return;
    auto window = app->get_window(TOOLTIP_LABEL);
    if (!window) return;
    // The addition is done unsigned so that it wraps, since signed overflow is undefined. For x =
    // 10 this gives 15; for x = 2147483647 it gives -2147483644.
    const auto px = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + 5u);
    const auto py = static_cast<std::int32_t>(static_cast<std::uint32_t>(y) + 5u);
    if (auto placed = window->set_position({static_cast<double>(px), static_cast<double>(py)}); !placed)
      util::log::warn(SHELL_LOG_TARGET, "Failed to set tooltip position: {}", placed.error());
    if (auto sent = app->emit("tooltip-state", PageJson(std::string(state))); !sent)
      util::log::warn(SHELL_LOG_TARGET, "Failed to emit tooltip state: {}", sent.error());
    else
      util::log::debug(SHELL_LOG_TARGET, "Tooltip state emitted successfully: {}", state);
    (void)window->set_always_on_top(true);
    (void)window->set_skip_taskbar(true);
    // The panel settings are applied again on each show, and a failure here does not stop the
    // ordering below.
    if (auto configured = overlay::configure_tooltip_as_nspanel(*app, window); !configured)
      util::log::warn(SHELL_LOG_TARGET, "Failed to refresh tooltip NSPanel behavior: {}", configured.error());
    if (auto shown = overlay::show_overlay_macos(*app, window); !shown)
      util::log::warn(SHELL_LOG_TARGET, "Failed to show tooltip via orderFront: {}", shown.error());
  });
}

// Does nothing without an app or a window. The page is sent "recording" before the order-out, and
// the result of that emit is ignored.
void call_hide_tooltip() {
  util::log::debug(SHELL_LOG_TARGET, "hide_tooltip called");
  APP_HANDLE().with([&](const std::shared_ptr<platform::WebviewShell>& app) {
    if (!app) return;
    auto window = app->get_window(TOOLTIP_LABEL);
    if (!window) return;
    (void)app->emit("tooltip-state", PageJson("recording"));
    if (auto hidden = overlay::hide_overlay_macos(*app, window); !hidden)
      util::log::warn(SHELL_LOG_TARGET, "Failed to hide tooltip via orderOut: {}", hidden.error());
  });
}

}  // namespace corva::shell
