/*
 * Maps the hotkey's actions to their command-line options and back, and builds the texts that
 * mention them. Parsing, binding lines and the not-running message share one table, so an option
 * written into a desktop's settings is one that action_from_arguments recognises. The help texts
 * repeat the spellings by hand.
 */
#include "platform/wayland/shortcut_options.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace corva::platform::wayland {
namespace {

// Read in both directions; a renamed option must change in kActionsHelp too, and breaks key
// bindings users have already made.
constexpr std::array<std::pair<ShortcutAction, std::string_view>, 4> kOptions{{
    {ShortcutAction::Press, "--hotkey-press"},
    {ShortcutAction::Release, "--hotkey-release"},
    {ShortcutAction::Toggle, "--hotkey-toggle"},
    {ShortcutAction::Cancel, "--hotkey-cancel"},
}};

constexpr std::string_view kActionsHelp =
    "  --hotkey-press    the hotkey goes down (starts a recording, or stops one in toggle mode)\n"
    "  --hotkey-release  the hotkey comes up (stops a push-to-talk recording)\n"
    "  --hotkey-toggle   starts a recording, or stops the one running\n"
    "  --hotkey-cancel   cancels the dictation\n"
    "  --help            shows this text\n";

}  // namespace

std::string_view action_option(ShortcutAction action) {
  for (const auto& [known, option] : kOptions)
    if (known == action) return option;
  return {};
}

std::optional<ShortcutAction> action_from_arguments(const std::vector<std::string>& args) {
  // Starts at 1 to pass over the program's name. The arguments form the outer loop, so the first
  // matching one on the command line decides, not the table's order; other arguments are ignored.
  for (std::size_t i = 1; i < args.size(); ++i)
    for (const auto& [action, option] : kOptions)
      if (args[i] == option) return action;
  return std::nullopt;
}

std::string command_line_help(std::string_view program) {
  return fmt::format(
      "Usage: {} [OPTION]\n"
      "Starts Corvane, or opens the settings window of the instance already running.\n\n"
      "Actions for the running instance, for desktops without a shortcut service (bind them to keys\n"
      "in the desktop's keyboard settings; {} takes the same actions and starts faster):\n{}",
      program, kHotkeyProgram, kActionsHelp);
}

std::string hotkey_command_help(std::string_view program) {
  return fmt::format(
      "Usage: {} OPTION\n"
      "Hands a hotkey action to the running Corvane, for desktops without a shortcut service (bind\n"
      "the actions to keys in the desktop's keyboard settings):\n{}",
      program, kActionsHelp);
}

std::string not_running_message(std::string_view program, ShortcutAction action) {
  return fmt::format("{}: Corvane is not running; {} acts on the running instance\n", program, action_option(action));
}

std::string hotkey_program_beside(const std::optional<std::filesystem::path>& executable) {
  // A path without a folder, such as "corvane", gives the bare name, left to the PATH of whoever
  // runs it; "/opt/bin/corvane" gives "/opt/bin/corvane-hotkey".
  if (!executable || executable->empty() || !executable->has_parent_path()) return std::string(kHotkeyProgram);
  return (executable->parent_path() / kHotkeyProgram).string();
}

}  // namespace corva::platform::wayland
