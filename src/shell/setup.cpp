/*
 * Starts the application in one pass: logging, permissions, the startup decision, tray and
 * callbacks first, then the coordinator, then what depends on it, namely hotkeys, the settings
 * window and the event loop. Results travel between the steps as local values, or as managed state
 * that the tray, the hotkey code and the shutdown later look up by type. A failure of a window,
 * the tray, the folder watch or the hotkeys is logged and the start goes on. A coordinator that
 * cannot be created, initialised or started ends the set-up, and the steps after it do not run.
 */
#include "shell/setup.hpp"

#include "core/audio_callback.hpp"
#include "core/paths.hpp"
#include "core/permissions.hpp"
#include "core/ui_callback.hpp"
#include "engine/warmup_gate.hpp"
#include "shell/app_handle.hpp"
#include "shell/event_loop.hpp"
#include "shell/hotkey_environment.hpp"
#include "shell/hotkey_registration.hpp"
#include "shell/log_files.hpp"
#include "shell/mic_level.hpp"
#include "shell/notifications.hpp"
#include "shell/panels.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::shell {
namespace {

using core::AppSettings;
// The settings file is read once per start; the decision, the onboarding check and the
// coordinator all take this outcome.
using LoadedSettings = std::expected<AppSettings, core::CorvaError>;

std::string flag(bool value) { return value ? "true" : "false"; }

// Asks which file is in use; the log target itself was configured before the set-up. An error here
// is logged and does not stop the start.
void log_current_file(const ShellEnvironment& env) {
  if (auto file = env.current_log_file(); file)
    util::log::info(logging::LOG_TARGET, "Logging to: {}", util::debug_path(*file));
  else
    util::log::error(logging::LOG_TARGET, "Failed to initialize logging: {}", file.error());
}

// Returns the missing items for the startup decision, but stores the names as the health check
// gave them. The tray's later sync compares a new health check with that stored list, so filtering
// it here would make the two differ without any real change.
std::vector<std::string> check_permissions(platform::WebviewShell& app, const ShellEnvironment& env) {
  util::log::info(SHELL_LOG_TARGET, "Performing permissions health check...");
  auto names = env.health_check();
  auto missing = core::missing_items(names);
  if (!missing.empty())
    util::log::info(SHELL_LOG_TARGET, "Missing permissions detected: {}", util::debug_str_list(missing));
  else
    util::log::info(SHELL_LOG_TARGET, "All required permissions are granted");
  auto managed = std::make_shared<MissingPermissionsState>();
  // The move has to come after `missing` has been computed from `names`.
  managed->names = std::move(names);
  app.state().manage(std::move(managed));
  return missing;
}

// When loading failed, the defaults stand in, so a startup decision can still be made. The error
// is logged here and again by `coordinator_settings`, each time with the purpose the settings were
// wanted for.
AppSettings startup_settings(const LoadedSettings& loaded) {
  if (!loaded) {
    util::log::error(SHELL_LOG_TARGET, "Failed to load settings for startup check: {}", loaded.error().display());
    return AppSettings::defaults();
  }
  util::log::info(SHELL_LOG_TARGET, "Startup Settings Loaded: onboarding_completed={}, start_hidden={}",
                  flag(loaded->onboarding_completed), flag(loaded->start_hidden));
  return *loaded;
}

platform::WindowConfig tooltip_window_config() {
  platform::WindowConfig config;
  config.label = std::string(TOOLTIP_LABEL);
  config.url = "tooltip.html";
  config.title = "Tooltip";
  config.inner_size = {116.0, 40.0};
  // Created invisible and without focus, so making the window at startup neither flashes on the
  // screen nor takes the keyboard from the program in use.
  config.visible = false;
  config.focused = false;
  config.transparent = true;
  config.decorations = false;
  config.always_on_top = true;
  config.always_on_bottom = false;
  config.shadow = false;
  config.resizable = false;
  config.maximizable = false;
  config.shares_web_process = true;
  return config;
}

// Without a window there is nothing to configure, so that error ends the function. The two steps
// after it only warn, and the window stays in place even if one of them fails.
void create_tooltip_window(platform::WebviewShell& app) {
  util::log::info(SHELL_LOG_TARGET, "Creating tooltip window...");
  auto window = app.create_window(tooltip_window_config());
  if (!window) {
    util::log::error(SHELL_LOG_TARGET, "Failed to create tooltip window: {}", window.error());
    return;
  }
  // Lets mouse events pass through, so the tooltip does not catch clicks meant for what lies
  // beneath it.
  if (auto set = (*window)->set_ignore_cursor_events(true); !set)
    util::log::warn(SHELL_LOG_TARGET, "Failed to set ignore cursor events: {}", set.error());
  if (auto configured = overlay::configure_tooltip_as_nspanel(app, *window); !configured)
    util::log::warn(SHELL_LOG_TARGET, "Failed to configure tooltip NSPanel behavior: {}", configured.error());
  util::log::info(SHELL_LOG_TARGET, "Tooltip window created successfully");
}

// Once the loop has nothing else waiting: a first web view starts the web processes, which the
// tray need not wait for.
void create_tooltip_window_after_tray(const std::shared_ptr<platform::WebviewShell>& app) {
  // The queued work holds a weak pointer, so it does not keep the shell alive and does nothing
  // once the shell is gone. The result covers the queueing alone; a failure to create the window
  // is logged when the work runs.
  auto queued = app->run_later_on_main([weak = std::weak_ptr<platform::WebviewShell>(app)] {
    if (auto shell = weak.lock()) create_tooltip_window(*shell);
  });
  if (!queued) util::log::error(SHELL_LOG_TARGET, "Failed to create tooltip window: {}", queued.error());
}

// A window will be shown: the model warm-up waits until its page has painted, so that the web
// process has the CPU for it.
void hold_warmup_until_first_paint(platform::WebviewShell& app, const StartupDecision& decision) {
  // A hidden start opens no startup window whose paint could open the gate, so the warm-up is not
  // held at all.
  if (decision.kind == StartupDecision::Kind::StartHidden) return;
  // The gate is closed before the callback is registered; in the other order an early paint could
  // open it first and the later hold would leave the warm-up waiting.
  engine::startup_warmup_gate().hold();
  app.on_first_paint([] { engine::startup_warmup_gate().open(); });
}

// Acts on the decision now (onboarding) or logs that the settings window comes later.
void act_on_decision(platform::WebviewShell& app, const StartupDecision& decision, const LoadedSettings& loaded) {
  using Kind = StartupDecision::Kind;
  switch (decision.kind) {
    case Kind::ShowOnboarding:
      util::log::info(SHELL_LOG_TARGET, "Startup Decision: SHOW ONBOARDING");
      // A failed creation is logged but does not skip the next step, which still checks whether
      // onboarding is due and reports its own error.
      if (auto created = create_onboarding_window(app); !created)
        util::log::error(SHELL_LOG_TARGET, "Failed to create onboarding window: {}", created.error());
      // The loader handed over returns the outcome already in memory, so the onboarding check does
      // not read the file again. It refers to the caller's `loaded`, which lives until the set-up
      // returns.
      if (auto shown = show_onboarding_if_needed([&loaded] { return loaded; }); !shown)
        util::log::error(SHELL_LOG_TARGET, "Failed to show onboarding: {}", shown.error());
      return;
    case Kind::StartHidden:
      util::log::info(SHELL_LOG_TARGET, "Startup Decision: START HIDDEN (Reason: {})", decision.reason);
      return;
    case Kind::SettingsOnAudioTab:
    case Kind::SettingsDefaultTab:
      // Nothing is opened here: `setup_application` opens the window near its end, after the
      // hotkeys have been tried.
      util::log::info(SHELL_LOG_TARGET,
                      "Startup Decision: SHOW SETTINGS (Reason: {}) [deferred until hotkeys are ready]",
                      decision.reason);
      return;
  }
}

void watch_models_folder(platform::WebviewShell& app, const ShellEnvironment& env) {
  // An empty watcher means the feature is off, which is no error and is not logged.
  if (!env.watch_folder) return;
  auto folder = core::paths::get_models_directory();
  if (!folder) {
    util::log::warn(SHELL_LOG_TARGET, "Cannot watch the models folder: {}", folder.error().display());
    return;
  }
  watch_model_files(app, *folder, env.watch_folder);
}

// Runs before the coordinator is created, so that state changes and audio levels from its services
// find their receivers in place from the beginning.
void install_callbacks(const std::shared_ptr<platform::WebviewShell>& app, const ShellEnvironment& env) {
  core::ui_callback::set_ui_state_callback(ui_state_callback(std::make_shared<UiStateFeedback>(app, env.feedback)));
  util::log::info(SHELL_LOG_TARGET, "UI state callback configured");
  core::audio_callback::set_audio_level_callback(
      audio_level_callback(std::make_shared<AudioLevelRelay>(app, env.clock)));
  util::log::info(SHELL_LOG_TARGET, "Audio level callback configured");
}

// Falls back to the same defaults as `startup_settings`, so the coordinator works with the values
// on which the startup decision was made.
AppSettings coordinator_settings(const LoadedSettings& loaded) {
  if (loaded) {
    util::log::info(SHELL_LOG_TARGET, "Settings loaded successfully");
    return *loaded;
  }
  util::log::error(SHELL_LOG_TARGET, "Failed to load settings: {}", loaded.error().display());
  util::log::info(SHELL_LOG_TARGET, "Using default settings as fallback");
  return AppSettings::defaults();
}

// Separates two texts: `title` and `message` are worded for the user, while `text` carries the
// cause and goes to the log, the event and the returned status. The result of the event is
// dropped, since the start is failing anyway and the status reports it.
platform::Status fail_start(platform::WebviewShell& app, std::string_view title, std::string_view message,
                            const std::string& text) {
  util::log::error(SHELL_LOG_TARGET, "{}", text);
  (void)notifications::emit_critical_error(app, title, message, text);
  return std::unexpected(text);
}

// Creates, initialises and starts the coordinator, in that order. On an error the caller returns
// `failure`, not the error in the result, so every early return must set `failure` first; left
// untouched, it would read as success. A coordinator that fails on the way is destroyed when this
// function returns.
core::Result<std::unique_ptr<delivery::ApplicationCoordinator>> start_coordinator(platform::WebviewShell& app,
                                                                                  std::shared_ptr<core::EventBus> bus,
                                                                                  const ShellEnvironment& env,
                                                                                  const LoadedSettings& loaded,
                                                                                  platform::Status& failure) {
  auto created = env.create_coordinator(coordinator_settings(loaded), std::move(bus));
  if (!created) {
    failure = fail_start(app, "Initialization Error", "Corvane failed to start. Please restart the application.",
                         "Failed to create ApplicationCoordinator: " + created.error().display());
    return std::unexpected(created.error());
  }
  util::log::info(SHELL_LOG_TARGET, "ApplicationCoordinator created successfully");
  auto coordinator = std::move(*created);
  if (auto initialized = coordinator->initialize(); !initialized) {
    failure = fail_start(app, "Initialization Error",
                         "Corvane failed to initialize services. Please restart the application.",
                         "Failed to initialize ApplicationCoordinator: " + initialized.error().display());
    return std::unexpected(initialized.error());
  }
  util::log::info(SHELL_LOG_TARGET, "ApplicationCoordinator initialized successfully");
  // With autostart on, the entry is registered anew at each start; with it off, only a stale entry
  // is refreshed. Neither failure stops the start. The settings come from the initialised
  // coordinator, not from the loaded record.
  if (coordinator->get_settings().autostart) {
    if (auto refreshed = env.set_autostart(true); !refreshed)
      util::log::warn(SHELL_LOG_TARGET, "Failed to refresh macOS autostart registration during startup: {}",
                      refreshed.error().display());
  } else if (auto refreshed = env.refresh_stale_autostart(); !refreshed) {
    util::log::warn(SHELL_LOG_TARGET, "Failed to refresh a stale autostart entry during startup: {}",
                    refreshed.error().display());
  }
  if (auto started = coordinator->start_services(); !started) {
    failure =
        fail_start(app, "Service Startup Error", "Corvane failed to start services. ESC cancellation may not work.",
                   "Failed to start ApplicationCoordinator services: " + started.error().display());
    return std::unexpected(started.error());
  }
  util::log::info(SHELL_LOG_TARGET, "ApplicationCoordinator services started successfully");
  return coordinator;
}

// The hotkey module's environment around the shared coordinator's one lock (taken plainly, no retry).
void manage_hotkey_environment(platform::WebviewShell& app, const SharedCoordinator& coordinator,
                               const ShellEnvironment& env) {
  // Without global shortcuts no environment is registered, so a lookup such as the one in the tray
  // refresh finds nothing and goes on without hotkey information.
  if (!env.global_shortcuts) return;
  auto environment = std::make_shared<hotkey::HotkeyEnvironment>();
  environment->shortcuts = env.global_shortcuts(app);
  // The closure owns a share of the coordinator, so it stays valid for as long as the environment
  // does. `work` runs while the lock is held, and the view is a local object, so `work` must not
  // keep a reference to it. If the lock is refused, `work` is not called and the caller gets the
  // error text.
  environment->lock_coordinator =
      [coordinator](const std::function<void(hotkey::CoordinatorView&)>& work) -> std::expected<void, std::string> {
    auto locked = coordinator->lock();
    if (!locked) return std::unexpected(std::string(util::POISONED_LOCK_TEXT));
    // The three stars go through the lock result, the guard and the owning pointer to the
    // coordinator itself.
    hotkey::ApplicationCoordinatorView view(***locked);
    work(view);
    return {};
  };
  environment->clock = env.clock;
  app.state().manage(std::move(environment));
}

}  // namespace

// The first matching rule wins, so the order is the priority. With onboarding completed, one
// missing permission and start_hidden=true, the second rule answers SettingsOnAudioTab: a missing
// permission overrides the wish to start hidden. Without completed onboarding, neither of the
// other inputs counts.
StartupDecision decide_startup(const AppSettings& settings, const std::vector<std::string>& missing) {
  using Kind = StartupDecision::Kind;
  if (!settings.onboarding_completed) return {Kind::ShowOnboarding, ""};
  if (!missing.empty()) return {Kind::SettingsOnAudioTab, "missing required permissions after onboarding"};
  if (settings.start_hidden) return {Kind::StartHidden, "start_hidden=true, onboarding_completed=true"};
  return {Kind::SettingsDefaultTab, "start_hidden=false, onboarding_completed=true"};
}

// The order of the steps matters: several of them look up managed state that an earlier one has
// registered, and the window, hotkey and event-loop steps at the end expect a coordinator that is
// already running.
platform::Status setup_application(const std::shared_ptr<platform::WebviewShell>& app,
                                   std::shared_ptr<core::EventBus> event_bus,
                                   std::shared_ptr<core::EventBus> coordinator_bus, const ShellEnvironment& env) {
  util::log::info(SHELL_LOG_TARGET, "Vexa app setup starting...");
  app->state().manage(event_bus);
  logging::cleanup_old_logs(env.log_dir, env.clock->now());
  log_current_file(env);
  APP_HANDLE().store(app);
  app->set_activation_policy(platform::ActivationPolicy::Accessory);
  util::log::info(SHELL_LOG_TARGET, "Dock icon hidden via activation policy");
  // Has to precede `setup_tray`, whose first refresh compares the permissions with the list stored
  // here.
  const std::vector<std::string> missing = check_permissions(*app, env);
  const LoadedSettings loaded = env.load_settings();
  const AppSettings startup = startup_settings(loaded);
  // Only queued at this point; the set-up itself occupies the main thread, so the window is
  // created after it.
  create_tooltip_window_after_tray(app);
  const StartupDecision decision = decide_startup(startup, missing);
  act_on_decision(*app, decision, loaded);
  hold_warmup_until_first_paint(*app, decision);
  if (auto tray = setup_tray(app, env.tray); !tray)
    util::log::error(SHELL_LOG_TARGET, "Failed to setup tray: {}", tray.error());
  install_callbacks(app, env);
  watch_models_folder(*app, env);

  platform::Status failure;
  // On an error `failure` holds the status with the full text; the tray and the callbacks set up
  // above stay in place.
  auto coordinator = start_coordinator(*app, coordinator_bus, env, loaded, failure);
  if (!coordinator) return failure;
  // The registry has to be read before the next statement moves the coordinator away. Kept as a
  // state of its own, it lets the end of the run unmute the audio without taking the coordinator's
  // lock.
  app->state().manage(std::make_shared<ServiceRegistryState>(ServiceRegistryState{(*coordinator)->service_registry()}));
  auto shared = std::make_shared<CoordinatorLock>(std::move(*coordinator));
  app->state().manage(shared);
  manage_hotkey_environment(*app, shared, env);

  // The tray's first refresh ran before the hotkey environment existed and could not show a hotkey
  // problem, which is why a failure here triggers another one. The application goes on without its
  // hotkey.
  if (auto hotkey = hotkey::initialize_startup_hotkey(*app, event_bus); !hotkey) {
    util::log::error(SHELL_LOG_TARGET, "Failed to initialize hotkeys: {}", hotkey.error());
    // The tray says so at once, not only at its next refresh.
    if (app->state().try_get<TrayHandleState>()) refresh_macos_tray_state(*app, env.tray);
  }
  env.hooks.start_auto_update_checker(app);
  // The other two kinds need nothing here: onboarding was opened by `act_on_decision`, and a
  // hidden start shows no window.
  if (decision.kind == StartupDecision::Kind::SettingsOnAudioTab ||
      decision.kind == StartupDecision::Kind::SettingsDefaultTab) {
    auto opened = decision.kind == StartupDecision::Kind::SettingsOnAudioTab
                      ? open_settings_window_with_tab(*app, std::string("audio"))
                      : open_settings_window();
    if (!opened) util::log::error(SHELL_LOG_TARGET, "Failed to show settings window on startup: {}", opened.error());
  }
  // The loop's thread is detached, so the closure holds its own shares of the coordinator and the
  // sleeper and borrows nothing from `env` or this function.
  env.spawn_event_loop([shared, sleeper = env.event_loop_sleeper] { coordinator_event_loop(shared, *sleeper); });
  util::log::info(SHELL_LOG_TARGET, "Vexa app setup completed");
  return {};
}

}  // namespace corva::shell
