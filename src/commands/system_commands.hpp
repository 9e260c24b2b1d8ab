#pragma once
// What the pages learn about the application and the machine (version, platform, window-button
// layout, portable mode, recording state, autostart, input devices), opening the settings file and
// cancelling a recording.

#include <string_view>

#include "commands/command_declaration.hpp"

namespace corva::commands::system_commands {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::commands::settings_commands";
inline constexpr std::string_view CANCEL_LOG_TARGET = "corva_vexa_lib";
// What "get_platform" answers: the pages take their Linux branch on it.
inline constexpr std::string_view PLATFORM = "linux";

[[nodiscard]] Outcome get_app_version(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_platform(const platform::PageJson& args, const CommandContext& ctx);
// The desktop's window-button layout (GTK's decoration-layout form), for the pages' own buttons.
[[nodiscard]] Outcome get_window_button_layout(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_portable_mode(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_runtime_state(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_autostart_enabled(const platform::PageJson& args, const CommandContext& ctx);
// Serves "list_microphones" and "list_output_devices" alike.
[[nodiscard]] Outcome list_microphones(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome open_settings_file(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome cancel_recording(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::system_commands
