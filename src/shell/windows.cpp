/*
 * Opens, reuses and focuses the settings window, and creates the onboarding window ahead of time
 * so that it can be shown later if needed. Both start hidden and appear through an explicit show.
 * A settings request looks the window up by label and either restores it or builds a new one,
 * while onboarding goes through a mutex-guarded slot that create_onboarding_window must fill
 * before it can be shown. A second launch either runs a hotkey action or queues window work on the
 * main thread, where window failures are logged because no caller receives them.
 */
#include "shell/windows.hpp"

#include <cmath>
#include <mutex>

#include "platform/wayland/shortcut_actions.hpp"
#include "shell/app_handle.hpp"
#include "shell/hotkey_actions.hpp"
#include "shell/panels.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::shell {
namespace {

using platform::PageJson;
using platform::Window;

// Holds a shared reference to the onboarding window. The mutex guards the pointer, which stays
// null until create_onboarding_window succeeds.
struct OnboardingSlot {
  std::mutex mutex;
  std::shared_ptr<Window> window;
};

// A function-local static is built on first use, so the slot does not depend on the initialization
// order of other globals.
OnboardingSlot& ONBOARDING_WINDOW() {
  static OnboardingSlot slot;
  return slot;
}

std::string prefixed(std::string_view prefix, const std::string& error) { return std::string(prefix) + error; }

// Puts the window back to 788 × 568 logical pixels when its physical size differs.
std::expected<void, std::string> restore_size(Window& window) {
  auto size = window.inner_size();
  // An unreadable size counts as success: the window keeps whatever size it has and the reopening
  // goes on.
  if (!size) return {};
  const double scale = window.scale_factor().value_or(1.0);
  // The constants are logical while inner_size is physical, so they are scaled before comparing.
  // At scale 1.5 the target is 1182 × 852; an unknown scale counts as 1.0.
  const platform::PhysicalSize target{static_cast<std::uint32_t>(std::lround(WINDOW_WIDTH * scale)),
                                      static_cast<std::uint32_t>(std::lround(WINDOW_HEIGHT * scale))};
  if (*size == target) return {};
  if (auto set = window.set_size(target); !set) return std::unexpected(prefixed("Failed to set size: ", set.error()));
  return {};
}

void navigate_to_tab(platform::WebviewShell& app, Window& window, const std::string& tab) {
  util::log::info(SHELL_LOG_TARGET, "Navigating to tab: {}", tab);
  auto sent = app.emit("navigate-to-tab", PageJson(tab));
  // A delivered event ends the work here. The URL change below is only the fallback, since
  // assigning location.search reloads the page.
  if (sent) return;
  util::log::warn(SHELL_LOG_TARGET, "Failed to emit navigate-to-tab event: {}", sent.error());
  if (auto evaluated = window.eval("window.location.search = '?tab=" + tab + "'"); !evaluated)
    util::log::warn(SHELL_LOG_TARGET, "Failed to navigate via URL parameter: {}", evaluated.error());
}

// Brings an existing window back to its standard look before focusing it. Failures to unminimize
// or centre are ignored, but a failed show, attribute change, resize or focus returns at once and
// skips the steps after it. The tab is switched last, so it changes only once the window has
// focus, and a failed switch is logged without failing the reopening.
std::expected<void, std::string> reopen_settings_window(platform::WebviewShell& app, Window& window,
                                                        const std::optional<std::string>& tab) {
  util::log::info(SHELL_LOG_TARGET, "Settings window already exists, focusing existing window");
  activate_macos_app(app);
  if (auto shown = window.show(); !shown)
    return std::unexpected(prefixed("Failed to show existing window: ", shown.error()));
  (void)window.unminimize();
  (void)window.center();
  if (auto set = window.set_resizable(false); !set)
    return std::unexpected(prefixed("Failed to set resizable: ", set.error()));
  if (auto set = window.set_maximizable(false); !set)
    return std::unexpected(prefixed("Failed to set maximizable: ", set.error()));
  if (auto restored = restore_size(window); !restored) return restored;
  if (auto focused = focus_settings_window(window, "existing window"); !focused) return focused;
  if (tab) navigate_to_tab(app, window, *tab);
  util::log::info(SHELL_LOG_TARGET, "Existing settings window focused successfully");
  return {};
}

std::expected<void, std::string> build_settings_window(platform::WebviewShell& app,
                                                       const std::optional<std::string>& tab) {
  util::log::info(SHELL_LOG_TARGET, "Settings window does not exist, creating new window");
  // A new page receives its tab in the URL instead of through the navigate-to-tab event: tab
  // "history" gives "/?tab=history", and no tab gives "/".
  std::string url = "/";
  if (tab) {
    util::log::info(SHELL_LOG_TARGET, "Creating window with tab parameter: {}", *tab);
    url = "/?tab=" + *tab;
  }
  auto built = app.create_window(window_config(SETTINGS_LABEL, url, "Corvane Settings"));
  if (!built) return std::unexpected(prefixed("Failed to create settings window: ", built.error()));
  std::shared_ptr<Window> window = *built;
  // A closed window is destroyed with its page; the next opening builds both anew, centred at the
  // window's size as a reopening restores them.
  window->on_close_requested([] {
    util::log::info(SHELL_LOG_TARGET, "Settings window closed - its page is released until it opens again");
    return false;
  });
  // The window was created hidden, so the application is brought forward first, then the window is
  // shown and focused.
  activate_macos_app(app);
  if (auto shown = window->show(); !shown)
    return std::unexpected(prefixed("Failed to show new window: ", shown.error()));
  if (auto focused = focus_settings_window(*window, "new window"); !focused) return focused;
  util::log::info(SHELL_LOG_TARGET, "New settings window created and shown successfully");
  return {};
}

// Focus is tried even when showing failed, and each failure is logged on its own; name serves only
// the log text.
void show_and_focus_from_second_launch(Window& window, std::string_view name) {
  if (auto shown = window.show(); !shown)
    util::log::warn(SHELL_LOG_TARGET, "Failed to show {} from single-instance callback: {}", name, shown.error());
  if (auto focused = window.set_focus(); !focused)
    util::log::warn(SHELL_LOG_TARGET, "Failed to focus {} from single-instance callback: {}", name, focused.error());
}

// Picks one window in a fixed order: an existing settings window, then the onboarding window, then
// a newly opened settings window. Existing windows are only shown and focused here, without the
// resizing and centring that reopen_settings_window does.
void hand_over_to_first_instance(platform::WebviewShell& app) {
  if (auto settings = app.get_window(SETTINGS_LABEL)) {
    show_and_focus_from_second_launch(*settings, "existing settings window");
    return;
  }
  if (auto onboarding = app.get_window(ONBOARDING_LABEL)) {
    show_and_focus_from_second_launch(*onboarding, "onboarding window");
    return;
  }
  if (auto opened = open_settings_window_with_tab(app, std::nullopt); !opened)
    util::log::warn(SHELL_LOG_TARGET, "Failed to open settings window from single-instance callback: {}",
                    opened.error());
}

}  // namespace

void activate_macos_app(platform::WebviewShell& app) {
  app.activate_app();
  util::log::debug(SHELL_LOG_TARGET, "macOS app activated for window focus");
}

// Both windows are created invisible and unfocused, so a caller must show them itself; this is
// what lets onboarding be prepared without appearing. The size is given in logical pixels, and
// restore_size relies on the same constants when it puts a reopened settings window back.
platform::WindowConfig window_config(std::string_view label, std::string url, std::string title) {
  platform::WindowConfig config;
  config.label = std::string(label);
  config.url = std::move(url);
  config.title = std::move(title);
  config.inner_size = {WINDOW_WIDTH, WINDOW_HEIGHT};
  config.visible = false;
  config.focused = false;
  config.decorations = false;
  config.transparent = true;
  config.shadow = false;
  config.resizable = false;
  config.maximizable = false;
  config.always_on_top = false;
  config.always_on_bottom = false;
  config.center = true;
  return config;
}

// The label only completes the error text, as in "Failed to focus new window: ...". A failed
// unminimize is ignored and focus is still attempted.
std::expected<void, std::string> focus_settings_window(Window& window, std::string_view label) {
  (void)window.unminimize();
  if (auto focused = window.set_focus(); !focused)
    return std::unexpected("Failed to focus " + std::string(label) + ": " + focused.error());
  return {};
}

std::expected<void, std::string> open_settings_window_with_tab(platform::WebviewShell& app,
                                                               const std::optional<std::string>& tab) {
  util::log::info(SHELL_LOG_TARGET, "open_settings_window_with_tab called with tab: {}", util::debug_option(tab));
  // The lookup by label decides the path: a closed settings window has been destroyed, so the next
  // request builds a new one.
  if (auto window = app.get_window(SETTINGS_LABEL)) return reopen_settings_window(app, *window, tab);
  return build_settings_window(app, tab);
}

std::expected<void, std::string> open_settings_window() {
  return APP_HANDLE().with([](const std::shared_ptr<platform::WebviewShell>& app) -> std::expected<void, std::string> {
    // A handle that holds no application becomes an error for the caller instead of a null
    // dereference.
    if (!app) return std::unexpected(std::string("App handle not available"));
    return open_settings_window_with_tab(*app, std::nullopt);
  });
}

std::expected<void, std::string> create_onboarding_window(platform::WebviewShell& app) {
  util::log::info(SHELL_LOG_TARGET, "Creating onboarding window...");
  auto built = app.create_window(window_config(ONBOARDING_LABEL, "onboarding.html", "Welcome to Corvane"));
  // On failure the slot is left as it was, so a first creation that fails makes
  // show_onboarding_if_needed report an uninitialized window.
  if (!built) return std::unexpected(built.error());
  {
    std::lock_guard lock(ONBOARDING_WINDOW().mutex);
    ONBOARDING_WINDOW().window = *built;
  }
  util::log::info(SHELL_LOG_TARGET, "Onboarding window created successfully");
  return {};
}

// Does nothing and succeeds when onboarding is already completed, without looking at the slot.
// Otherwise the window must already have been created, as this function never builds one.
std::expected<void, std::string> show_onboarding_if_needed(const SettingsLoader& load_settings) {
  util::log::info(SHELL_LOG_TARGET, "Checking if onboarding is needed...");
  auto settings = load_settings();
  if (!settings) return std::unexpected("Failed to load settings: " + settings.error().display());
  if (settings->onboarding_completed) {
    util::log::info(SHELL_LOG_TARGET, "Onboarding already completed, skipping");
    return {};
  }
  util::log::info(SHELL_LOG_TARGET, "Onboarding not completed, showing onboarding window");
  // Held until the function returns, through show and focus. The mutex is not recursive, so
  // nothing called below on this thread may use onboarding_window() or another function that locks
  // the slot.
  std::lock_guard lock(ONBOARDING_WINDOW().mutex);
  auto& window = ONBOARDING_WINDOW().window;
  if (!window) {
    util::log::error(SHELL_LOG_TARGET, "Onboarding window not found");
    return std::unexpected(std::string("Onboarding window not initialized"));
  }
  // Without an application handle only the activation is skipped; the window is still shown and
  // focused.
  if (auto app = APP_HANDLE().get()) activate_macos_app(*app);
  if (auto shown = window->show(); !shown) return std::unexpected("Failed to show onboarding window: " + shown.error());
  if (auto focused = window->set_focus(); !focused)
    return std::unexpected("Failed to focus onboarding window: " + focused.error());
  util::log::info(SHELL_LOG_TARGET, "Onboarding window shown successfully");
  return {};
}

// Returns a shared reference, so the caller's window object outlives a reset of the slot; null
// before creation.
std::shared_ptr<Window> onboarding_window() {
  std::lock_guard lock(ONBOARDING_WINDOW().mutex);
  return ONBOARDING_WINDOW().window;
}

// Drops only the slot's reference; it does not ask the window to close.
void reset_onboarding_window_for_tests() {
  std::lock_guard lock(ONBOARDING_WINDOW().mutex);
  ONBOARDING_WINDOW().window.reset();
}

void handle_secondary_instance_invocation(const std::shared_ptr<platform::WebviewShell>& app,
                                          const std::vector<std::string>& args, const std::string& cwd) {
  util::log::info(SHELL_LOG_TARGET, "Secondary instance invocation received (argv_count={}, cwd={})", args.size(), cwd);
  // A hotkey action stands for a key of the hotkey: no window opens for it.
  if (auto action = platform::wayland::action_from_arguments(args)) {
    (void)hotkey::run_hotkey_action(*app, *action);
    return;
  }
  // The lambda holds its own shared reference, which keeps the application alive until the queued
  // work has run.
  if (auto queued = app->run_on_main([app] { hand_over_to_first_instance(*app); }); !queued)
    util::log::warn(SHELL_LOG_TARGET, "Failed to open settings window from single-instance callback: {}",
                    queued.error());
}

}  // namespace corva::shell
