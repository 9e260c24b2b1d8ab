/*
 * Holds the list of commands a page may call and finds an entry by its name. The list is first
 * written without handlers; three install functions then fill these in by name, and the finished
 * table is returned by value. The dispatcher reads an entry's parameters to check the arguments,
 * its placement to choose the thread and its handler to do the work.
 */
#include "commands/command_table.hpp"

#include <utility>

#include "commands/desktop_commands.hpp"
#include "commands/download_update_handlers.hpp"
#include "commands/page_commands.hpp"

namespace corva::commands {
namespace {

// Parameters taken from the command context; they carry no JSON key, unlike the arguments declared
// below.
constexpr Param kApp = Injected::App;
constexpr Param kCoordinator = Injected::CoordinatorState;
constexpr Param kEventBus = Injected::EventBusState;

constexpr Param text(std::string_view key) { return JsonArg{key, ArgKind::String}; }
// The third value marks an argument the page may leave out, so the handler must test for the key
// before reading it, as emit_critical_error does with "details".
constexpr Param optional_text(std::string_view key) { return JsonArg{key, ArgKind::String, true}; }
constexpr Param boolean(std::string_view key) { return JsonArg{key, ArgKind::Boolean}; }
constexpr Param any_value(std::string_view key) { return JsonArg{key, ArgKind::AnyValue}; }
constexpr Param optional_count(std::string_view key) { return JsonArg{key, ArgKind::NonNegativeInteger, true}; }
constexpr Param text_list(std::string_view key) { return JsonArg{key, ArgKind::StringList}; }
constexpr Param settings_record(std::string_view key) { return JsonArg{key, ArgKind::Settings}; }

constexpr auto kMain = Placement::Main;
// Commands that wait (for the coordinator lock, which a transcription holds throughout, for a
// permission answer of the system, for the opener child or the audio system's device probe) run
// on the command worker, so that the main thread with the windows, the tray and the hotkey never
// stalls behind them.
constexpr auto kWorker = Placement::Worker;
// For slow work that must not hold up the worker, which takes one command at a time: a download
// queued there would keep later settings and binding commands waiting.
constexpr auto kAsync = Placement::Async;

// The keys are what the page sends, so a handler must read the same spelling: change_binding
// declares "newBinding" and its handler asks for "newBinding". Command names must be unique, since
// the index keeps one position for a name.
std::vector<CommandSpec> specs() {
  return {
      // Settings.
      {"get_settings", {kCoordinator}, kWorker},
      {"save_settings", {kCoordinator, kApp, settings_record("settings")}, kWorker},
      {"update_setting", {kCoordinator, kApp, text("key"), any_value("value")}, kWorker},
      {"set_autopaste", {kCoordinator, boolean("value")}, kWorker},
      // System, devices and permissions.
      {"get_app_version", {kApp}, kMain},
      {"get_platform", {}, kMain},
      {"get_window_button_layout", {}, kMain},
      {"get_portable_mode", {}, kMain},
      {"get_runtime_state", {kCoordinator}, kWorker},
      {"get_autostart_enabled", {kCoordinator}, kMain},
      {"list_microphones", {}, kWorker},
      {"list_output_devices", {}, kWorker},
      {"check_permissions", {kApp}, kMain},
      {"request_microphone_permission", {kApp}, kWorker},
      {"request_accessibility_permission", {kApp}, kWorker},
      {"open_microphone_preferences", {}, kMain},
      {"open_accessibility_preferences", {}, kWorker},
      {"open_applications_folder", {}, kMain},
      {"debug_set_missing_permissions", {kApp, text_list("missing")}, kMain},
      {"open_settings_file", {}, kMain},
      {"cancel_recording", {kCoordinator}, kWorker},
      // Hotkey bindings.
      {"change_binding", {kApp, text("newBinding")}, kWorker},
      {"reset_binding", {kApp}, kWorker},
      {"suspend_binding", {kApp}, kWorker},
      {"resume_binding", {kApp}, kWorker},
      {"update_global_hotkey", {kApp, text("newHotkey"), kEventBus}, kWorker},
      {"change_recording_mode", {kApp, text("mode")}, kWorker},
      {"trigger_hotkey_fallback", {kApp, text("phase")}, kMain},
      {"get_binding_status", {kApp}, kMain},
      // Logs and diagnostics.
      {"get_log_file_path", {}, kMain},
      {"open_log_directory", {}, kMain},
      {"export_diagnostics_bundle", {}, kMain},
      {"prepare_diagnostics_email", {text("path")}, kAsync},
      {"open_exported_diagnostics_folder", {text("path")}, kMain},
      // Panels and notifications.
      {"hide_overlay", {}, kMain},
      {"emit_notification", {kApp, text("level"), text("title"), text("message")}, kMain},
      {"emit_critical_error", {kApp, text("title"), text("message"), optional_text("details")}, kMain},
      // History.
      {"get_history", {optional_count("limit"), optional_count("offset")}, kMain},
      {"clear_history", {kApp}, kMain},
      // Vocabulary.
      {"get_custom_words", {}, kMain},
      {"add_custom_word", {kCoordinator, kApp, text("word")}, kWorker},
      {"remove_custom_word", {kCoordinator, kApp, text("word")}, kWorker},
      {"update_custom_words", {kCoordinator, kApp, text_list("words")}, kWorker},
      // Models.
      {"get_available_models", {}, kMain},
      {"get_selected_model", {kCoordinator}, kWorker},
      {"set_selected_model", {kCoordinator, text("model")}, kWorker},
      {"get_model_path", {text("modelId")}, kMain},
      {"download_model", {kApp, text("modelId"), text("url"), text("filename")}, kAsync},
      // Updates.
      {"check_for_updates_now", {kApp}, kAsync},
      {"get_available_update", {}, kMain},
      {"clear_available_update", {kApp}, kMain},
      {"debug_set_available_update", {kApp, optional_text("version")}, kMain},
  };
}

}  // namespace

// The switch has no default, so compilers can warn when an enumerator is added without a name; the
// return after it serves values outside the enumeration.
std::string_view injected_name(Injected param) {
  switch (param) {
    case Injected::App: return "app";
    case Injected::CoordinatorState: return "coordinatorState";
    case Injected::EventBusState: return "eventBusState";
  }
  return "app";
}

CommandTable::CommandTable(std::vector<CommandSpec> specs) : specs_(std::move(specs)) {
  // Positions are stored, and they hold because specs_ neither grows nor shrinks afterwards:
  // "get_settings" maps to 0 and "save_settings" to 1. For a repeated name emplace keeps the first
  // position, so the later entry could not be found.
  for (std::size_t i = 0; i < specs_.size(); ++i) index_.emplace(specs_[i].name, i);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  const auto found = index_.find(name);
  return found == index_.end() ? nullptr : &specs_[found->second];
}

bool CommandTable::install(std::string_view name, Handler handler) {
  const auto found = index_.find(name);
  if (found == index_.end()) return false;
  // Parameters and placement stay as listed; installing twice under one name leaves the later
  // handler.
  specs_[found->second].handler = handler;
  return true;
}

// The specs must be in the table before the installers run, because install refuses a name it does
// not find. An entry left without a handler makes dispatch return false, just like an unknown
// name.
CommandTable application_command_table() {
  CommandTable table(specs());
  install_page_commands(table);
  install_desktop_commands(table);
  install_download_and_update_commands(table);
  return table;
}

}  // namespace corva::commands
