#pragma once
// What the hotkey module reaches through the application handle: the global-shortcut service,
// the shared coordinator behind its one lock, and the clock of the press handler. The set-up
// stores one HotkeyEnvironment in the shell's managed state.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/errors.hpp"
#include "core/settings.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/webview_shell.hpp"
#include "shell/hotkey_status.hpp"
#include "util/clock.hpp"

namespace corva::delivery {
class ApplicationCoordinator;
}

namespace corva::shell::hotkey {

inline constexpr std::string_view kLogTarget = "corva_vexa_lib::hotkey";
inline constexpr std::string_view kDefaultHotkey = "option+space";
inline constexpr std::string_view kCancelShortcut = "ctrl+escape";

// The coordinator as the hotkey module uses it.
class CoordinatorView {
 public:
  virtual ~CoordinatorView() = default;
  virtual std::shared_ptr<core::AppState> app_state() const = 0;
  virtual core::AppSettings get_settings() const = 0;
  [[nodiscard]] virtual core::Result<> update_settings(core::AppSettings settings) = 0;
};

// The application's coordinator seen through CoordinatorView.
class ApplicationCoordinatorView final : public CoordinatorView {
 public:
  explicit ApplicationCoordinatorView(delivery::ApplicationCoordinator& coordinator) : coordinator_(&coordinator) {}
  std::shared_ptr<core::AppState> app_state() const override;
  core::AppSettings get_settings() const override;
  [[nodiscard]] core::Result<> update_settings(core::AppSettings settings) override;

 private:
  delivery::ApplicationCoordinator* coordinator_;
};

// Runs `work` with the coordinator under its lock (a plain lock, no retry). A poisoned lock fails
// with the lock's poison text and `work` does not run.
using LockCoordinator =
    std::function<std::expected<void, std::string>(const std::function<void(CoordinatorView&)>& work)>;

struct HotkeyEnvironment {
  std::shared_ptr<platform::GlobalShortcuts> shortcuts;
  LockCoordinator lock_coordinator;
  std::shared_ptr<const util::Clock> clock;  // the system clock when empty
  // What the latest registration of the primary hotkey came to.
  std::shared_ptr<BindingStatusStore> status = std::make_shared<BindingStatusStore>();
};

// The environment stored in the application's managed state, or the error text when the set-up
// has not stored one.
[[nodiscard]] std::expected<std::shared_ptr<HotkeyEnvironment>, std::string> hotkey_environment(
    platform::WebviewShell& app);

// The error text of a poisoned coordinator lock: "Failed to lock coordinator: " + its text.
std::string lock_failure(std::string_view poison_text);

}  // namespace corva::shell::hotkey
