// corvane-hotkey: hands a hotkey action to the running Corvane as `corvane --hotkey-*` does, without
// loading the display and web libraries, so a desktop's key binding reaches the instance quickly.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/data_folder.hpp"
#include "platform/gtk/instance_handover.hpp"
#include "platform/wayland/shortcut_options.hpp"

namespace {

namespace wayland = corva::platform::wayland;

// A portable corvane runs as an instance of its own, never reached through the session bus, and
// its actions never go to an installed instance: the same holds beside it.
bool beside_portable_corvane() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return false;
  return std::filesystem::is_regular_file(executable.parent_path() / corva::core::portable::MARKER_FILE, error);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const std::string program = args.empty() ? std::string(wayland::kHotkeyProgram) : args[0];
  if (args.size() > 1 && (args[1] == "--help" || args[1] == "-h")) {
    std::fputs(wayland::hotkey_command_help(program).c_str(), stdout);
    return 0;
  }
  const auto action = wayland::action_from_arguments(args);
  if (!action) {
    std::fputs(wayland::hotkey_command_help(program).c_str(), stderr);
    return 2;
  }
  if (!beside_portable_corvane()) {
    if (auto answer = corva::platform::gtk::hand_over_to_running_instance(corva::platform::gtk::kApplicationId))
      return *answer;
  }
  std::fputs(wayland::not_running_message(program, *action).c_str(), stderr);
  return 1;
}
