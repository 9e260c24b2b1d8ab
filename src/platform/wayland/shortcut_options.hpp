#pragma once
// The command-line options of the hotkey's actions, shared by `corvane` and the small
// `corvane-hotkey` that only hands them to the running instance: no display library is needed here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcut.hpp"

namespace corva::platform::wayland {

// The program beside `corvane` that hands an action over without loading GTK or WebKit.
inline constexpr std::string_view kHotkeyProgram = "corvane-hotkey";

// "--hotkey-press", "--hotkey-release", "--hotkey-toggle", "--hotkey-cancel".
std::string_view action_option(ShortcutAction action);

// The action among the arguments after the program's name, if any.
std::optional<ShortcutAction> action_from_arguments(const std::vector<std::string>& args);

// The text of `corvane --help`.
std::string command_line_help(std::string_view program);

// The text of `corvane-hotkey --help`.
std::string hotkey_command_help(std::string_view program);

// The error of an action given while no instance runs.
std::string not_running_message(std::string_view program, ShortcutAction action);

// `corvane-hotkey` in the folder of `executable` (the running corvane), or the bare name when that
// path is unknown.
std::string hotkey_program_beside(const std::optional<std::filesystem::path>& executable);

}  // namespace corva::platform::wayland
