/*
 * Gives the hotkey code its way to the coordinator and the shortcut service. The view forwards to
 * a coordinator it does not own, which must outlive it.
 */
#include "shell/hotkey_environment.hpp"

#include "delivery/coordinator.hpp"

namespace corva::shell::hotkey {

std::shared_ptr<core::AppState> ApplicationCoordinatorView::app_state() const { return coordinator_->app_state(); }

core::AppSettings ApplicationCoordinatorView::get_settings() const { return coordinator_->get_settings(); }

core::Result<> ApplicationCoordinatorView::update_settings(core::AppSettings settings) {
  return coordinator_->update_settings(std::move(settings));
}

// An environment without shortcuts or without the lock function counts as not set up, so callers
// may use both unchecked. The clock is not tested, as the press handler falls back to the system
// clock.
std::expected<std::shared_ptr<HotkeyEnvironment>, std::string> hotkey_environment(platform::WebviewShell& app) {
  auto environment = app.state().try_get<HotkeyEnvironment>();
  if (!environment || !environment->shortcuts || !environment->lock_coordinator)
    return std::unexpected(std::string("the global-shortcut service is not set up"));
  return environment;
}

std::string lock_failure(std::string_view poison_text) {
  return "Failed to lock coordinator: " + std::string(poison_text);
}

}  // namespace corva::shell::hotkey
