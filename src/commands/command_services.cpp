/*
 * Fills a record of callables with this system's permission, settings, autostart, audio and model
 * functions, and picks the record a command uses. One managed in the shell's state wins; otherwise
 * a shared record is built on first need and kept for the life of the process. Commands call
 * through the members without knowing which of the two they got.
 */
#include "commands/command_services.hpp"

#include "app_context/app_context.hpp"
#include "commands/model_file_check.hpp"
#include "core/autostart.hpp"
#include "core/data_folder.hpp"
#include "core/paths.hpp"
#include "core/permissions.hpp"

namespace corva::commands {

CommandServices CommandServices::system() {
  CommandServices services;
  services.health_check = [] { return core::PermissionsManager::health_check(); };
  services.request_microphone_permission = [] { return core::PermissionsManager::request_microphone_permission(); };
  services.request_accessibility_permission = [] {
    return core::PermissionsManager::request_accessibility_permission();
  };
  services.open_microphone_preferences = [] { return core::permissions::open_microphone_preferences(); };
  services.open_accessibility_preferences = [] { return core::permissions::open_accessibility_preferences(); };
  services.open_applications_folder = [] { return core::permissions::open_applications_folder(); };
  services.open_settings_file = [] { return core::paths::open_settings_file(); };
  services.set_autostart = [](bool enabled) { return core::autostart::set_autostart(enabled); };
  services.is_autostart_enabled = [] { return core::autostart::is_autostart_enabled(); };
  services.portable_mode = [] { return core::portable::is_portable_mode(); };
  services.audio_host = [] { return platform::audio::default_host(); };
  // The pointer is borrowed: the record does not free the search object, which must therefore
  // outlive every copy of the record.
  services.model_search = &engine::ModelSearch::process();
  services.model_file_problem = commands::model_file_problem;
  services.app_version = std::string(app_context::app_context().package.version);
  return services;
}

const CommandServices& services_for(const CommandContext& ctx) {
  if (ctx.app != nullptr) {
    // Managed values live as long as the shell, which outlives every command call.
    if (auto managed = ctx.app->state().try_get<CommandServices>()) return *managed;
  }
  // Static because a reference is returned. It is initialised once, even when commands on several
  // threads get here together.
  static const CommandServices system_services = CommandServices::system();
  return system_services;
}

}  // namespace corva::commands
