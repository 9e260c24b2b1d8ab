#pragma once
// "settings.json" in a given folder: loading with fall-backs and overrides, and saving.
// AppSettings::load and AppSettings::save call these with the application data folder.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/environment.hpp"
#include "core/settings.hpp"

namespace corva::core {

inline constexpr std::string_view SETTINGS_FILE_NAME = "settings.json";
// The first file that could not be used, kept before the defaults are written over it. A later
// one with other bytes goes to the first free "settings.json.bak.N" (N from 1), so no kept file is
// ever overwritten.
inline constexpr std::string_view SETTINGS_BACKUP_FILE_NAME = "settings.json.bak";
inline constexpr int SETTINGS_BACKUP_LIMIT = 10;

// What a load may do to the folder when the file cannot be used.
enum class SettingsLoadMode {
  // Keeps a copy of a file that is not valid UTF-8 or does not parse (SETTINGS_BACKUP_FILE_NAME),
  // announces it (settings_reset_notice), writes the defaults over one that does not parse, and
  // removes what interrupted saves left.
  RepairFile,
  // Writes nothing: for reads while the application runs, whose live record may differ from the file.
  ReadOnly,
};

// Never fails: a missing, unreadable or unparsable file gives the defaults, an invalid
// field its default; then the overrides of `env` are applied.
AppSettings load_settings_from(const std::filesystem::path& folder, const Environment& env,
                               SettingsLoadMode mode = SettingsLoadMode::RepairFile);

// For a caller that changes the file's record: a read-only load that fails, instead of giving
// the defaults, when the file exists but cannot be read or parsed.
[[nodiscard]] std::expected<AppSettings, CorvaError> load_existing_settings_from(const std::filesystem::path& folder,
                                                                                 const Environment& env);

// Validates, then replaces the file (a reader sees the old or the new file, never a part). A
// field that still holds the override of `env` is written with the file's own value.
[[nodiscard]] std::expected<void, CorvaError> save_settings_to(const AppSettings& settings,
                                                               const std::filesystem::path& folder,
                                                               const Environment& env = process_environment());

}  // namespace corva::core
