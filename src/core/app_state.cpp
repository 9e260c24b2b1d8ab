/*
 * Keeps the settings record beside its shared_mutex in one heap object, so several readers can
 * copy the record at once while an update replaces it alone.
 */
#include "core/app_state.hpp"

#include <mutex>
#include <shared_mutex>

#include "core/settings.hpp"

namespace corva::core {

struct AppState::Settings {
  explicit Settings(AppSettings initial) : value(std::move(initial)) {}
  mutable std::shared_mutex lock;
  AppSettings value;
};

AppState::AppState(AppSettings settings) : settings_(std::make_shared<Settings>(std::move(settings))) {}

AppState::~AppState() = default;

AppSettings AppState::get_settings() const {
  std::shared_lock read(settings_->lock);
  return settings_->value;
}

core::Result<> AppState::update_settings(AppSettings settings) {
  if (auto valid = settings.validate(); !valid) return valid;
  {
    std::unique_lock write(settings_->lock);
    settings_->value = settings;
  }
  // The write lock is already released here, so readers do not wait for the save.
  return settings.save();
}

}  // namespace corva::core
