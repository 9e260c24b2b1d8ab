#pragma once
// Starting the application at login. The launch-agent form (macOS) writes a property list into
// the user's LaunchAgents folder and asks `launchctl` to drop a loaded instance; the login-entry
// form writes the desktop's own entry (an XDG autostart entry on Linux). The enabled state is the
// file's existence alone.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.hpp"
#include "util/error_values.hpp"
#include "util/process.hpp"

namespace corva::core::autostart {

inline constexpr std::string_view LOG_TARGET = "corva::platform::macos::autostart";
inline constexpr std::string_view LABEL = "com.corva.app.autostart";
inline constexpr std::string_view LAUNCH_AGENT_FILE_NAME = "com.corva.app.autostart.plist";
inline constexpr std::string_view PREFERRED_PROGRAM_DIR = "/Applications/Corvane.app/Contents/MacOS";
inline constexpr std::string_view PREFERRED_PROGRAM_NAME = "Corvane";
// Time limit of the `id` and `launchctl` children.
inline constexpr auto CHILD_TIME_LIMIT = std::chrono::seconds(5);

using CorvaError = core::CorvaError;

// What the autostart operations use of the running system.
struct AutostartPlatform {
  // The raw value of an environment variable, nothing when it is not set.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  util::ProcessRunner* runner = nullptr;
  std::function<std::expected<std::filesystem::path, util::IoError>()> executable_path;
  std::filesystem::path preferred_program_dir{std::string(PREFERRED_PROGRAM_DIR)};
};

// This system's environment, child processes and executable.
const AutostartPlatform& system_platform();

// Launch-agent form.
[[nodiscard]] std::expected<std::filesystem::path, CorvaError> launch_agent_path(const AutostartPlatform& platform);
// XML's five special characters replaced, '&' first.
std::string xml_escape(std::string_view text);
// The property list for a program path (as text), byte for byte.
std::string launch_agent_plist(std::string_view program_path);
[[nodiscard]] std::expected<std::uint32_t, CorvaError> user_id(const AutostartPlatform& platform);
std::string domain_target(std::uint32_t uid);
std::string service_target(std::uint32_t uid);
// Runs `launchctl bootout`; a failure is only logged.
void try_bootout(util::ProcessRunner& runner, std::string_view domain_target, std::string_view service_target);
// The program to start: "Corvane" in the preferred program folder, else the running
// executable's name there, else the running executable.
[[nodiscard]] std::expected<std::filesystem::path, CorvaError> autostart_program(const AutostartPlatform& platform);
[[nodiscard]] std::expected<void, CorvaError> set_launch_agent_autostart(bool enabled,
                                                                         const AutostartPlatform& platform);
[[nodiscard]] std::expected<bool, CorvaError> is_launch_agent_enabled(const AutostartPlatform& platform);

// The desktop's own login-entry form (an XDG autostart entry on Linux).
[[nodiscard]] std::expected<std::filesystem::path, CorvaError> login_entry_path(const AutostartPlatform& platform);
[[nodiscard]] std::expected<void, CorvaError> set_login_entry_autostart(bool enabled,
                                                                        const AutostartPlatform& platform);
[[nodiscard]] std::expected<bool, CorvaError> is_login_entry_autostart_enabled(const AutostartPlatform& platform);
// Rewrites an existing entry whose program no longer exists (a build tree moved or cleaned away) so
// that it starts the program of `set_login_entry_autostart`; answers whether it did. An entry that
// names an existing program, or a program without a path, is left alone.
[[nodiscard]] std::expected<bool, CorvaError> refresh_stale_login_entry(const AutostartPlatform& platform);

// This system's form (the login entry).
[[nodiscard]] std::expected<void, CorvaError> set_autostart(bool enabled);
[[nodiscard]] std::expected<bool, CorvaError> is_autostart_enabled();
[[nodiscard]] std::expected<bool, CorvaError> refresh_stale_autostart();

}  // namespace corva::core::autostart
