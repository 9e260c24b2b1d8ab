/*
 * Creates the tray icon with its menu, carries out the menu's commands and keeps title and tooltip
 * in step with the application. A refresh gathers missing permissions, an available update and a
 * hotkey problem, derives one tray state from them and applies it if it differs from the one last
 * shown. It runs once during the set-up, then periodically, and on request after a hotkey failure.
 * The shell's managed state holds what these calls share, and callbacks that outlive the set-up
 * refer to the shell weakly.
 */
#include "shell/tray.hpp"

#include "core/permissions.hpp"
#include "delivery/clipboard_service.hpp"
#include "shell/app_handle.hpp"
#include "shell/exit_rule.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/hotkey_status.hpp"
#include "shell/managed_state.hpp"
#include "shell/panels.hpp"
#include "shell/tray_host_notice.hpp"
#include "shell/tray_icon.hpp"
#include "shell/windows.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"
#include "util/unicode.hpp"

namespace corva::shell {
namespace {

using platform::MenuItem;
using platform::PageJson;

void open_settings_from_tray(platform::WebviewShell& app) {
  util::log::info(SHELL_LOG_TARGET, "Settings menu item clicked");
  util::log::info(SHELL_LOG_TARGET, "Opening settings window...");
  if (auto opened = open_settings_window_with_tab(app, std::nullopt); !opened)
    util::log::error(SHELL_LOG_TARGET, "Failed to open settings window: {}", opened.error());
}

void open_history_from_tray(platform::WebviewShell& app) {
  util::log::info(SHELL_LOG_TARGET, "History menu item clicked - triggering open_history_window");
  util::log::info(SHELL_LOG_TARGET, "Opening settings window with History tab...");
  if (auto opened = open_settings_window_with_tab(app, std::string("history")); opened)
    util::log::info(SHELL_LOG_TARGET, "History window open request sent successfully");
  else
    util::log::error(SHELL_LOG_TARGET, "Failed to open history window: {}", opened.error());
}

void quit_from_tray(platform::WebviewShell& app) {
  util::log::info(SHELL_LOG_TARGET, "Quit menu item clicked");
  // The permission is stored before the request goes out, so that it is already in place when the
  // exit is decided on.
  if (auto permission = app.state().try_get<ExitPermissionState>()) permission->allow_exit->store(true);
  app.request_exit(0);
}

// A desktop without a status-notifier host shows no icon: the user hears of it in a notification.
void watch_tray_host(const std::shared_ptr<platform::WebviewShell>& app, const TrayEnvironment& env) {
  // Both functions are needed, one to learn of the host and one to tell the user; without either,
  // no watch is started.
  if (!env.watch_tray_host || !env.notify) return;
  // The watch ends up in the shell's own managed state, so a strong pointer here could make the
  // shell keep itself alive. `env` is copied because the notice outlives this call.
  auto notice = std::make_shared<TrayHostNotice>([weak = std::weak_ptr<platform::WebviewShell>(app), env] {
    auto shell = weak.lock();
    if (!shell) return;
    util::log::warn(SHELL_LOG_TARGET, "The desktop shows no tray icon: no status-notifier host is registered");
    auto status = hotkey::get_binding_status(*shell);
    // If the binding status cannot be read, a default one is used, so the notice still goes out.
    auto message = tray_host_notice_message(status.value_or(hotkey::BindingStatus{}));
    // The notification is sent in the background, so the thread that reports the host does not
    // wait for it. The message is moved in, since this function returns first.
    env.run_in_background([notify = env.notify, message = std::move(message)] {
      if (auto told = notify(TRAY_HOST_NOTICE_TITLE, message); !told)
        util::log::warn(SHELL_LOG_TARGET, "Failed to notify that no tray icon is shown: {}", told.error());
    });
  });
  auto watch = env.watch_tray_host([notice](bool present) { notice->on_host(present); });
  // Stored so that the watch lasts beyond this function.
  app->state().manage(std::make_shared<TrayHostWatchState>(TrayHostWatchState{std::move(watch)}));
}

}  // namespace

std::expected<std::shared_ptr<platform::Tray>, std::string> create_tray_icon(
    const std::shared_ptr<platform::WebviewShell>& app, const TrayEnvironment& env) {
  util::log::info(SHELL_LOG_TARGET, "Creating system tray icon...");
  platform::TrayConfig config;
  config.id = std::string(TRAY_ID);
  // These ids are compared as plain text in `handle_tray_menu_event`; an id changed here but not
  // there ends up in its "Unknown menu item" branch.
  config.menu = {MenuItem::item("settings", "Settings"), MenuItem::item("history", "History"),
                 MenuItem::item("copy_last_transcription", "Copy Last Transcription"), MenuItem::separator(),
                 MenuItem::item("quit", "Quit")};
  // Decoded before the tray is created, so an unreadable image returns an error and leaves no
  // half-made tray behind.
  auto icon = app->decode_png(tray_icon_png());
  if (!icon) return std::unexpected("Failed to load tray icon: " + icon.error());
  config.icon = std::move(*icon);
  config.tooltip = "Corvane";
  config.menu_on_left_click = true;
  config.icon_as_template = true;
  config.on_menu_event = [weak = std::weak_ptr<platform::WebviewShell>(app), env](std::string_view item_id) {
    if (auto shell = weak.lock()) handle_tray_menu_event(shell, env, item_id);
  };
  auto tray = app->create_tray(std::move(config));
  if (!tray) return std::unexpected(tray.error());
  util::log::info(SHELL_LOG_TARGET, "System tray icon created successfully");
  return *tray;
}

// An error from the icon returns before anything is registered, so a stored `TrayHandleState`
// means that a tray exists; the set-up relies on this when a hotkey fails.
std::expected<void, std::string> setup_tray(const std::shared_ptr<platform::WebviewShell>& app,
                                            const TrayEnvironment& env) {
  util::log::info(SHELL_LOG_TARGET, "Setting up system tray...");
  auto tray = create_tray_icon(app, env);
  if (!tray) return std::unexpected(tray.error());
  app->state().manage(std::make_shared<TrayHandleState>(TrayHandleState{*tray}));
  app->state().manage(std::make_shared<ExitPermissionState>(ExitPermissionState{ALLOW_EXIT()}));
  // Has to be registered before the first refresh, which otherwise could not remember what it has
  // shown.
  app->state().manage(std::make_shared<TrayShownState>());
  watch_tray_host(app, env);
  refresh_macos_tray_state(*app, env);
  auto refresh = std::make_shared<TrayRefreshState>();
  // Started last, when the states its refresh looks up are registered. The end of the run stops
  // the task through the state it is stored in.
  refresh->task = std::make_unique<PeriodicTask>(env.refresh_sleeper, TRAY_REFRESH_PERIOD,
                                                 [weak = std::weak_ptr<platform::WebviewShell>(app), env] {
                                                   if (auto shell = weak.lock()) refresh_macos_tray_state(*shell, env);
                                                 });
  app->state().manage(std::move(refresh));
  util::log::info(SHELL_LOG_TARGET, "System tray created successfully and stored in managed state");
  return {};
}

// Returns the number of characters copied, not of bytes, so that the caller can log the size
// without the text. Each error return before the write leaves the clipboard as it was.
std::expected<std::size_t, std::string> copy_last_transcription(const TrayEnvironment& env) {
  auto history = env.get_history(1, 0);
  if (!history) return std::unexpected(history.error());
  // An answer that is not an array is treated like an empty history.
  if (!history->is_array() || history->empty()) {
    util::log::warn(SHELL_LOG_TARGET, "No transcription history entries found");
    return std::unexpected(std::string("No transcription history entries found"));
  }
  // Points into `history`, which therefore has to stay alive and unchanged until the write is
  // done. Records without a string under "text" are passed over.
  const PageJson* text = nullptr;
  for (const auto& record : *history) {
    if (record.is_object() && record.contains("text") && record["text"].is_string()) {
      text = &record["text"];
      break;
    }
  }
  if (!text) return std::unexpected(std::string("No transcription text found in history records"));
  auto writer = delivery::ClipboardWriter::create(*env.pasteboard);
  if (!writer) return std::unexpected("Failed to initialize clipboard: " + writer.error());
  const auto& value = text->get_ref<const std::string&>();
  if (auto written = writer->write(value); !written)
    return std::unexpected("Failed to write clipboard: " + written.error());
  return util::char_count(value);
}

void handle_tray_menu_event(const std::shared_ptr<platform::WebviewShell>& app, const TrayEnvironment& env,
                            std::string_view item_id) {
  if (item_id == "settings") {
    open_settings_from_tray(*app);
  } else if (item_id == "history") {
    open_history_from_tray(*app);
  } else if (item_id == "copy_last_transcription") {
    util::log::info(SHELL_LOG_TARGET, "Copy last transcription menu item clicked");
    // Reading the history and writing the clipboard happen in the background, so the menu's thread
    // does not wait; `env` is copied because the work may outlast this call.
    env.run_in_background([env] {
      auto copied = copy_last_transcription(env);
      if (copied)
        util::log::info(SHELL_LOG_TARGET, "Copied most recent transcription to clipboard ({} chars)", *copied);
      else
        util::log::error(SHELL_LOG_TARGET, "Failed to copy last transcription: {}", copied.error());
    });
  } else if (item_id == "quit") {
    quit_from_tray(*app);
  } else {
    util::log::info(SHELL_LOG_TARGET, "Unknown menu item clicked: MenuId({})", util::debug_str(item_id));
  }
}

// Returns the fresh health check in every case and reports a difference once: the new list is
// recorded, and later calls compare against it. The comparison covers the order too, so ["a", "b"]
// and ["b", "a"] count as a change.
std::vector<std::string> sync_macos_permissions_state(platform::WebviewShell& app, const TrayEnvironment& env) {
  std::vector<std::string> current = env.health_check();
  auto managed = app.state().try_get<MissingPermissionsState>();
  // With no recorded list there is nothing to compare, so no event is sent.
  if (!managed) return current;
  {
    // The block ends before the event is emitted, so the mutex is not held while the pages are
    // told.
    std::lock_guard lock(managed->mutex);
    if (managed->names == current) return current;
    util::log::info(SHELL_LOG_TARGET, "macOS permission state changed: {} -> {}", util::debug_str_list(managed->names),
                    util::debug_str_list(current));
    managed->names = current;
  }
  PageJson payload = PageJson::array();
  for (const auto& name : current) payload.push_back(name);
  if (auto sent = app.emit("permissions-changed", payload); !sent)
    util::log::warn(SHELL_LOG_TARGET, "Failed to emit permissions-changed event: {}", sent.error());
  return current;
}

// Stops at the first error, so a failed title leaves the tooltip untouched and the caller learns
// that the state was not fully applied.
std::expected<void, std::string> apply_macos_tray_state(platform::WebviewShell& app, const AppTrayState& state) {
  auto tray = app.find_tray(TRAY_ID);
  if (!tray) return std::unexpected(std::string("Main tray icon was not found"));
  if (auto set = tray->set_title(state.title()); !set) return set;
  return tray->set_tooltip(state.tooltip());
}

void refresh_macos_tray_state(platform::WebviewShell& app, const TrayEnvironment& env) {
  std::vector<std::string> missing = sync_macos_permissions_state(app, env);
  // Stays empty when the update state cannot be read; the tray is then derived as if no update
  // were offered.
  std::optional<std::string> version;
  if (auto offer = env.read_available_update_state(); offer)
    version = *offer;
  else
    util::log::warn(SHELL_LOG_TARGET, "Failed to read update state while deriving tray state: {}", offer.error());
  std::optional<std::string> hotkey_problem;
  if (auto environment = app.state().try_get<hotkey::HotkeyEnvironment>())
    hotkey_problem = hotkey::binding_problem_text(environment->status->get());
  AppTrayState state = derive_tray_state(core::missing_items(std::move(missing)), version, hotkey_problem);
  auto shown = app.state().try_get<TrayShownState>();
  // Declared outside the branch so that the lock lasts through comparing, applying and recording.
  // Two refreshes at once could otherwise record one state while the tray shows the other.
  std::unique_lock<std::mutex> lock;
  if (shown) {
    lock = std::unique_lock(shown->mutex);
    if (shown->shown == state) return;
  }
  // Returning without recording the state makes the next refresh see a difference and try again.
  if (auto applied = apply_macos_tray_state(app, state); !applied) {
    util::log::warn(SHELL_LOG_TARGET, "Failed to apply macOS tray state: {}", applied.error());
    return;
  }
  if (shown) shown->shown = std::move(state);
}

}  // namespace corva::shell
