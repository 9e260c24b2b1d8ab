// The page bridge's command message of any text, through the real dispatcher and command table,
// with the sim webview shell, a coordinator over a scratch data folder and scripted machine
// services. Commands that reach the network, start programs or grab keys are read (message and
// arguments) but not run. Property: every message the table knows gets exactly one reply.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>

#include "commands/command_services.hpp"
#include "commands/dispatcher.hpp"
#include "commands/shell_commands.hpp"
#include "commands/command_table.hpp"
#include "commands/update_state.hpp"
#include "core/event_bus.hpp"
#include "core/settings.hpp"
#include "delivery/coordinator.hpp"
#include "fuzz/fuzz_support.hpp"
#include "platform/page_call.hpp"
#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "shell/managed_state.hpp"
#include "util/async_runtime.hpp"

namespace {

using namespace corva;

// The commands run; the others reach the network, child processes, the audio devices or the desktop.
const std::set<std::string_view> kRunCommands = {
    "get_settings",
    "save_settings",
    "update_setting",
    "set_autopaste",
    "get_app_version",
    "get_platform",
    "get_portable_mode",
    "get_runtime_state",
    "get_autostart_enabled",
    "check_permissions",
    "debug_set_missing_permissions",
    "get_binding_status",
    "get_log_file_path",
    "hide_overlay",
    "emit_notification",
    "emit_critical_error",
    "get_history",
    "get_custom_words",
    "add_custom_word",
    "remove_custom_word",
    "update_custom_words",
    "get_available_models",
    "get_selected_model",
    "set_selected_model",
    "get_model_path",
    "get_available_update",
    "clear_available_update",
    "debug_set_available_update",
};

// Builds the services from fixed answers, so a command that asks for a permission or opens a
// folder touches nothing on the machine. The search pointer is handed on without ownership: what
// it points to must outlive the services, which is why Pages passes a member of its own.
commands::CommandServices scripted_services(const engine::ModelSearch* search) {
  commands::CommandServices services;
  services.health_check = [] { return std::vector<std::string>{}; };
  const auto done = []() -> commands::ServiceResult { return {}; };
  services.request_microphone_permission = done;
  services.request_accessibility_permission = done;
  services.open_microphone_preferences = done;
  services.open_accessibility_preferences = done;
  services.open_applications_folder = done;
  services.open_settings_file = done;
  services.set_autostart = [](bool) -> commands::ServiceResult { return {}; };
  services.is_autostart_enabled = []() -> std::expected<bool, core::CorvaError> { return false; };
  services.portable_mode = [] { return false; };
  auto host = std::make_shared<platform::audio::SimAudioHost>(
      std::vector<std::shared_ptr<platform::audio::SimAudioDevice>>{}, std::nullopt);
  // The capture shares one host, made with an empty device list, so repeated calls see the same
  // object.
  services.audio_host = [host]() -> std::shared_ptr<platform::audio::AudioHost> { return host; };
  services.model_search = search;
  services.app_version = "1.0.15";
  return services;
}

// One application's command side over the scratch data folder.
class Pages {
 public:
  // Fills the shell's managed state first and installs the command handler last, so no command can
  // arrive before the services, bus and coordinator it may look up are in place. The coordinator
  // is given the same bus that the shell manages.
  Pages() {
    ::setenv("CORVA_APP_DATA_DIR", data_.c_str(), 1);
    // search_ points at environment_, the services point at search_, and the dispatcher's lambda
    // holds this, so a Pages has to stay where it was built.
    search_.env = &environment_;
    search_.app_data_dir = [dir = data_]() -> std::optional<std::filesystem::path> { return dir; };
    // Neither an executable path nor a current directory is given, which leaves the scratch folder
    // as the one directory the search is told of.
    search_.executable_path = [] { return std::optional<std::filesystem::path>(); };
    search_.current_dir = [] { return std::optional<std::filesystem::path>(); };
    shell_->state().manage(std::make_shared<commands::CommandServices>(scripted_services(&search_)));
    shell_->state().manage(bus_);
    shell_->state().manage(std::make_shared<shell::MissingPermissionsState>());
    delivery::CoordinatorEnvironment env;
    env.persistence = delivery::PersistenceEnvironment::system();
    env.app_data_dir = [dir = data_]() -> core::Result<std::filesystem::path> { return dir; };
    shell_->state().manage(std::make_shared<commands::CoordinatorState>(
        std::move(*delivery::ApplicationCoordinator::create(core::AppSettings::defaults(false), bus_, env))));
    shell_->set_command_handler(commands::shell_command_handler(dispatcher_));
  }

  // Takes a message through up to three gates. Text that is no page call is dropped, a command in
  // the table but not in kRunCommands stops after being read, and the rest go through the shell to
  // the dispatcher. For a known command either a value or an error is accepted.
  void message(std::string_view text) {
    const auto call = platform::read_page_call(text);
    if (!call) return;
    const bool known = dispatcher_.table().find(call->command) != nullptr;
    if (known && !kRunCommands.contains(call->command)) return;
    const auto reply = shell_->call_command(platform::CommandCall{"settings", call->command, call->args});
    // Unknown commands are sent on purpose: a call named "abc" must come back as an error with
    // exactly the text unknown_command_text gives for "abc".
    if (!known)
      fuzz::require(!reply && reply.error() == commands::unknown_command_text(call->command),
                    "an unknown command is refused by name");
  }

 private:
  // Members go in reverse order of declaration: dispatcher_ before the two runtimes and the shell
  // it uses, and this hold on shell_ before search_, which the managed services point to. Keep
  // that order when adding a member.
  std::filesystem::path data_ = fuzz::scratch_dir() / "data";
  core::MapEnvironment environment_;
  engine::ModelSearch search_;
  std::shared_ptr<core::EventBus> bus_ = std::make_shared<core::EventBus>();
  std::shared_ptr<platform::sim::SimWebviewShell> shell_ = std::make_shared<platform::sim::SimWebviewShell>();
  util::AsyncRuntime worker_{1};
  util::AsyncRuntime async_{1};
  // The context is looked up when the lambda is called, not here, so it sees the state that the
  // constructor body adds later.
  commands::Dispatcher dispatcher_{
      commands::application_command_table(),
      [this](std::string_view label) { return commands::context_from_shell(*shell_, label); }, worker_, async_};
};

}  // namespace

// Clears what would outlive a Pages, the update state and the data folder on disk, before building
// a new one. The order matters: the coordinator is created over that folder, and leftovers would
// make a result depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  commands::update_commands::reset_update_state_for_tests();
  std::filesystem::remove_all(fuzz::scratch_dir() / "data");
  Pages pages;
  pages.message(fuzz::as_text(data, size));
  return 0;
}
