#pragma once
// This desktop's own way of starting a program at login: an entry file whose existence is the
// enabled state (an XDG autostart entry on a Linux desktop). Errors carry the path and the system's text.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corva::platform {

// The raw value of an environment variable, nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Where the entry lives, from the environment; the error names what is missing.
[[nodiscard]] std::expected<std::filesystem::path, std::string> login_entry_path(const EnvironmentLookup& getenv);
// Writes the entry that starts `program` (creating its folder).
[[nodiscard]] std::expected<void, std::string> write_login_entry(const std::filesystem::path& entry,
                                                                 const std::filesystem::path& program);
// Removes the entry; a missing entry is no error.
[[nodiscard]] std::expected<void, std::string> remove_login_entry(const std::filesystem::path& entry);
bool login_entry_exists(const std::filesystem::path& entry);
// The program the entry starts; nothing when it cannot be read.
[[nodiscard]] std::optional<std::filesystem::path> login_entry_program(const std::filesystem::path& entry);

}  // namespace corva::platform
