#pragma once
// What the pages learn about the application and the machine (version, platform, portable mode,
// recording state, autostart, input devices), opening the settings file and cancelling a
// recording.

#include <string_view>

#include "commands/command_declaration.hpp"

namespace corva::commands::system_commands {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::commands::settings_commands";
inline constexpr std::string_view CANCEL_LOG_TARGET = "corva_vexa_lib";

[[nodiscard]] Outcome get_app_version(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_platform(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_portable_mode(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_runtime_state(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome get_autostart_enabled(const platform::PageJson& args, const CommandContext& ctx);
// Serves "list_microphones" and "list_output_devices" alike.
[[nodiscard]] Outcome list_microphones(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome open_settings_file(const platform::PageJson& args, const CommandContext& ctx);
[[nodiscard]] Outcome cancel_recording(const platform::PageJson& args, const CommandContext& ctx);

}  // namespace corva::commands::system_commands
