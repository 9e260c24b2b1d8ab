/*
 * Binds the names that pages call to the functions that do the work. One local array pairs each
 * name with its handler, and a single loop hands the pairs to the command table. Adding a command
 * of these groups means adding a row to that array; the loop needs no change.
 */
#include "commands/page_commands.hpp"

#include <utility>

#include "commands/history_commands.hpp"
#include "commands/model_catalogue_commands.hpp"
#include "commands/permission_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/system_commands.hpp"
#include "commands/update_state.hpp"
#include "commands/vocabulary_commands.hpp"

namespace corva::commands {

// The aliases shorten the rows below. Inside this function `system` means the command namespace,
// not the C library's function of that name. `get_available_update` stands without a prefix
// because it lives directly in `corva::commands`.
void install_page_commands(CommandTable& table) {
  namespace content = content_commands;
  namespace permissions = permission_commands;
  namespace system = system_commands;
  // The names are string literals, so the views of them stay valid after this array is gone. The
  // handlers share one shape, arguments and context in and an Outcome out, which lets a single
  // array type hold them.
  const std::pair<std::string_view, Handler> handlers[] = {
      {"get_settings", settings_commands::get_settings},
      {"save_settings", settings_commands::save_settings},
      {"update_setting", settings_commands::update_setting},
      {"set_autopaste", settings_commands::set_autopaste},
      {"get_app_version", system::get_app_version},
      {"get_platform", system::get_platform},
      {"get_window_button_layout", system::get_window_button_layout},
      {"get_portable_mode", system::get_portable_mode},
      {"get_runtime_state", system::get_runtime_state},
      {"get_autostart_enabled", system::get_autostart_enabled},
      {"list_microphones", system::list_microphones},
      {"list_output_devices", system::list_microphones},
      {"open_settings_file", system::open_settings_file},
      {"cancel_recording", system::cancel_recording},
      {"check_permissions", permissions::check_permissions},
      {"request_microphone_permission", permissions::request_microphone_permission},
      {"request_accessibility_permission", permissions::request_accessibility_permission},
      {"open_microphone_preferences", permissions::open_microphone_preferences},
      {"open_accessibility_preferences", permissions::open_accessibility_preferences},
      {"open_applications_folder", permissions::open_applications_folder},
      {"debug_set_missing_permissions", permissions::debug_set_missing_permissions},
      {"get_history", content::get_history},
      {"clear_history", content::clear_history},
      {"get_custom_words", content::get_custom_words},
      {"add_custom_word", content::add_custom_word},
      {"remove_custom_word", content::remove_custom_word},
      {"update_custom_words", content::update_custom_words},
      {"get_available_models", content::get_available_models},
      {"get_selected_model", content::get_selected_model},
      {"set_selected_model", content::set_selected_model},
      {"get_model_path", content::get_model_path},
      {"get_available_update", get_available_update},
  };
  for (const auto& [name, handler] : handlers) table.install(name, handler);
}

}  // namespace corva::commands
