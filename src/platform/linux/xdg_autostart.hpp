#pragma once
// Start at login on a Linux desktop: an XDG autostart entry that runs the program.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corva::platform::linux_desktop {

inline constexpr std::string_view AUTOSTART_ENTRY_NAME = "com.corva.app.autostart.desktop";

// "autostart/<entry name>" in XDG_CONFIG_HOME when that is an absolute path, else in HOME's
// ".config". The error names the missing variable.
[[nodiscard]] std::expected<std::filesystem::path, std::string> autostart_entry_path(
    const std::optional<std::string>& xdg_config_home, const std::optional<std::string>& home);

// The entry's text. The program path is quoted and escaped for the Exec key; a path that is not
// UTF-8 or holds control characters cannot be written and is refused.
[[nodiscard]] std::expected<std::string, std::string> desktop_entry_text(const std::filesystem::path& program);

// Writes the entry (creating its folder); errors carry the path and the system's text.
[[nodiscard]] std::expected<void, std::string> write_autostart_entry(const std::filesystem::path& entry,
                                                                     const std::filesystem::path& program);
// Removes the entry; a missing entry is no error.
[[nodiscard]] std::expected<void, std::string> remove_autostart_entry(const std::filesystem::path& entry);
bool autostart_entry_exists(const std::filesystem::path& entry);
// The program an entry's Exec key starts (its first argument, unquoted and unescaped); nothing when
// the entry cannot be read or has no such key.
[[nodiscard]] std::optional<std::filesystem::path> autostart_entry_program(const std::filesystem::path& entry);

}  // namespace corva::platform::linux_desktop
