#pragma once
// The set-up hook: run once on the main thread when the shell's loop is ready. It brings the
// application from a freshly built shell to a working dictation tool; only the coordinator's
// creation, initialisation and start end it with an error.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/event_bus.hpp"
#include "core/settings.hpp"
#include "delivery/coordinator.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/webview_shell.hpp"
#include "shell/feedback.hpp"
#include "shell/hooks.hpp"
#include "shell/managed_state.hpp"
#include "shell/model_files_watch.hpp"
#include "shell/tray.hpp"
#include "shell/windows.hpp"
#include "util/clock.hpp"

namespace corva::shell {

using CoordinatorFactory = std::function<core::Result<std::unique_ptr<delivery::ApplicationCoordinator>>(
    core::AppSettings settings, std::shared_ptr<core::EventBus> event_bus)>;
using LogPathFn = std::function<std::expected<std::filesystem::path, std::string>()>;

// Everything the shell uses of the process; `system()` gives the real one.
struct ShellEnvironment {
  std::shared_ptr<const util::Clock> clock;
  // The event loop's pauses.
  std::shared_ptr<util::Sleeper> event_loop_sleeper;
  LogPathFn log_dir;
  LogPathFn current_log_file;
  std::function<std::vector<std::string>()> health_check;
  SettingsLoader load_settings;
  std::function<std::expected<void, core::CorvaError>(bool enabled)> set_autostart;
  // With autostart off: rewrites an existing entry whose program no longer exists; answers whether it did.
  std::function<std::expected<bool, core::CorvaError>()> refresh_stale_autostart;
  CoordinatorFactory create_coordinator;
  FeedbackTiming feedback;
  TrayEnvironment tray;
  // Starts the coordinator's event-loop thread (detached).
  std::function<void(std::function<void()> body)> spawn_event_loop;
  ShellHooks hooks;
  // The desktop's global shortcuts, for the hotkey module's environment. Empty: the hotkey
  // services stay unset and the hotkey commands say so.
  std::function<std::shared_ptr<platform::GlobalShortcuts>(platform::WebviewShell& app)> global_shortcuts;
  bool portable_mode = false;
  // Watches the models folder for the pages. Empty: not watched.
  FolderWatcher watch_folder;

  static ShellEnvironment system();
};

struct StartupDecision {
  enum class Kind { ShowOnboarding, SettingsOnAudioTab, SettingsDefaultTab, StartHidden };
  Kind kind;
  std::string reason;
};

StartupDecision decide_startup(const core::AppSettings& settings, const std::vector<std::string>& missing);

// `event_bus` is the handle registered as managed state, `coordinator_bus` the one given to the
// coordinator.
[[nodiscard]] platform::Status setup_application(const std::shared_ptr<platform::WebviewShell>& app,
                                                 std::shared_ptr<core::EventBus> event_bus,
                                                 std::shared_ptr<core::EventBus> coordinator_bus,
                                                 const ShellEnvironment& env);

}  // namespace corva::shell
