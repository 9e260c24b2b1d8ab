/*
 * Reads the settings record from its JSON file and writes it back. A load goes from bytes through
 * a UTF-8 check, parsing and validation to the environment overrides, and falls back to the
 * defaults when the file cannot be used. The load mode decides whether a load may also touch the
 * disk, to clear leftovers, keep a copy of unusable bytes and restore the defaults. A save
 * validates first, then puts back the file's own values for fields that still hold an override,
 * and replaces the file.
 */
#include "core/settings_file.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/data_folder.hpp"
#include "core/settings_file_replace.hpp"
#include "core/settings_json.hpp"
#include "core/settings_overrides.hpp"
#include "core/settings_reset_notice.hpp"
#include "core/settings_validation.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"
#include "util/utf8.hpp"

namespace corva::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Far above any record a user can make: the longest texts are bounded by validation.
constexpr std::size_t kSettingsFileLimitBytes = 1024 * 1024;

// An error from the status call counts the same as a missing file. Links are followed, so a link
// to nothing reads as missing.
bool status_readable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

std::string_view skip_byte_order_marks(std::string_view text) {
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // Repeated marks go too: two marks before "{" leave just "{".
  return text;
}

// Declared early because saving reads the current file as well.
AppSettings read_or_defaults(const fs::path& folder, SettingsLoadMode mode, std::string* failure = nullptr);

// A field that still holds its environment override is written with the file's own value.
AppSettings without_env_overrides(const AppSettings& settings, const fs::path& folder, const Environment& env) {
  const auto overrides = read_env_overrides(env);
  // Without a held override the record is written as it is, and the current file need not be read.
  if (!holds_env_override(settings, overrides)) return settings;
  AppSettings written = settings;
  // Read-only mode is essential: a repairing load could save the defaults, which would lead back
  // into this function and change the file in the middle of a save.
  withhold_env_overrides(written, overrides, read_or_defaults(folder, SettingsLoadMode::ReadOnly));
  return written;
}

// Does not validate; both callers do so first. The text is complete, including any values taken
// from the old file, before the replacement begins.
std::expected<void, CorvaError> write_settings_file(const AppSettings& settings, const fs::path& folder,
                                                    const Environment& env) {
  const fs::path path = folder / SETTINGS_FILE_NAME;
  const std::string text = to_pretty_json_text(without_env_overrides(settings, folder, env));
  if (auto written = replace_file_contents(path, text); !written) {
    return std::unexpected(CorvaError::settings("Failed to write settings file: " + written.error().display()));
  }
  util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Settings saved to {}", util::debug_path(path));
  return {};
}

// Index 0 is the plain backup name, and index 2 is that name with ".2" added.
fs::path backup_path(const fs::path& folder, int index) {
  const std::string name(SETTINGS_BACKUP_FILE_NAME);
  return folder / (index == 0 ? name : name + "." + std::to_string(index));
}

// Where the bytes go: the first free backup name, or the kept copy that already holds them
// (true: nothing to write). Nothing when every name is taken by other bytes.
std::optional<std::pair<fs::path, bool>> backup_for(const fs::path& folder, std::string_view unreadable) {
  // With other bytes under the plain name and ".1" free, the result is ".1" and false. If the
  // plain name already holds these bytes, the result is that name and true, so loading the same
  // broken file again uses up no further name. The scan ends at the first free name and does not
  // look at later copies.
  for (int index = 0; index < SETTINGS_BACKUP_LIMIT; ++index) {
    fs::path candidate = backup_path(folder, index);
    if (!status_readable(candidate)) return std::pair{std::move(candidate), false};
    // A copy that exists but cannot be read counts as taken, so it is not overwritten.
    if (auto held = read_file_bytes(candidate); held && *held == unreadable)
      return std::pair{std::move(candidate), true};
  }
  return std::nullopt;
}

// Keeps the bytes of a file that cannot be used beside it, as private as the file itself, and
// announces each new copy.
bool keep_unreadable_copy(const fs::path& folder, std::string_view unreadable) {
  const auto backup = backup_for(folder, unreadable);
  if (!backup) {
    util::log::warn(SETTINGS_LOG_TARGET,
                    "[SETTINGS] Failed to keep the unreadable settings file: {} kept copies exist, leaving it in place",
                    SETTINGS_BACKUP_LIMIT);
    // False tells the parse-error path that the bytes have no copy, so the original must not be
    // replaced.
    return false;
  }
  const auto& [path, already_kept] = *backup;
  // The bytes were kept by an earlier load, so nothing is written or announced a second time.
  if (already_kept) return true;
  // The mode comes from the original file, which is still in place at this point.
  const auto source_mode = regular_file_mode(folder / SETTINGS_FILE_NAME);
  if (auto kept = replace_file_contents(path, unreadable, source_mode); !kept) {
    util::log::warn(SETTINGS_LOG_TARGET,
                    "[SETTINGS] Failed to keep the unreadable settings file as {}: {}, leaving it in place",
                    util::debug_path(path), kept.error().display());
    return false;
  }
  util::log::warn(SETTINGS_LOG_TARGET, "[SETTINGS] Kept the unreadable settings file as {}", util::debug_path(path));
  settings_reset_notice::announce(path);
  return true;
}

// The file did not parse: keep its bytes beside it, then write the defaults over it. When
// the copy cannot be made the file is left alone, so a hand edit is never lost.
void restore_defaults_after_parse_error(const fs::path& folder, std::string_view unreadable,
                                        const AppSettings& defaults) {
  // The copy must come first: the save below replaces the only other place that holds these bytes.
  if (!keep_unreadable_copy(folder, unreadable)) return;
  // A failed save is only logged; the load still returns the defaults it has in memory.
  if (auto saved = save_settings_to(defaults, folder); !saved) {
    util::log::warn(SETTINGS_LOG_TARGET, "[SETTINGS] Failed to restore defaults: {}", saved.error().display());
  }
}

// Called only by a repairing load, so read-only loads leave temporary files where they are.
void remove_interrupted_saves(const fs::path& settings_path) {
  for (const auto& removed : remove_stale_temporary_files(settings_path))
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Removed a temporary file left by an interrupted save: {}",
                    util::debug_path(removed));
}

// The file's record, or the defaults when it cannot be used; then `failure` (when given) tells why.
AppSettings read_or_defaults(const fs::path& folder, SettingsLoadMode mode, std::string* failure) {
  // Callers that do not ask for a reason pass null, and it is then only logged.
  const auto failed = [failure](std::string reason) {
    if (failure != nullptr) *failure = std::move(reason);
  };
  const bool may_write = mode == SettingsLoadMode::RepairFile;
  const fs::path path = folder / SETTINGS_FILE_NAME;
  if (may_write) remove_interrupted_saves(path);
  // A missing file is not a failure: `failure` stays as it was, so a caller that insists on a
  // usable file still gets the defaults on a first run.
  if (!status_readable(path)) {
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] File not found, using defaults");
    return AppSettings::defaults();
  }
  auto bytes = read_file_bytes(path, kSettingsFileLimitBytes);
  // There are no bytes to keep after a failed read, so no copy is made and the file is left alone
  // in either mode.
  if (!bytes) {
    util::log::error(SETTINGS_LOG_TARGET, "[SETTINGS] Failed to read file: {}, using defaults",
                     bytes.error().display());
    failed("Failed to read file: " + bytes.error().display());
    return AppSettings::defaults();
  }
  // Checked before parsing. Unlike a parse error, this case does not write the defaults over the
  // file, even in repair mode.
  if (!util::is_valid_utf8(*bytes)) {
    util::log::error(SETTINGS_LOG_TARGET,
                     "[SETTINGS] Failed to read file: stream did not contain valid UTF-8, using defaults");
    failed("Failed to read file: stream did not contain valid UTF-8");
    // The next save replaces the file: its bytes stay in the copy.
    if (may_write) keep_unreadable_copy(folder, *bytes);
    return AppSettings::defaults();
  }

  // The marks are skipped for the parser only; a copy made below gets the bytes exactly as they
  // were read.
  auto parsed = from_json_text(skip_byte_order_marks(*bytes));
  if (!parsed) {
    util::log::error(SETTINGS_LOG_TARGET, "[SETTINGS] Parse error: {}, restoring defaults", parsed.error().debug());
    failed("Parse error: " + parsed.error().debug());
    // One record is both written and returned, so the file and the running program start from the
    // same defaults.
    AppSettings defaults = AppSettings::defaults();
    if (may_write) restore_defaults_after_parse_error(folder, *bytes, defaults);
    return defaults;
  }

  AppSettings settings = std::move(*parsed);
  util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Parsed successfully, hotkey={}", settings.hotkey);
  util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Running settings migration");
  util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Settings migration completed");
  // Invalid values are replaced in memory only and the file is not rewritten here. They do not set
  // `failure` either, so `load_existing` accepts such a file.
  if (auto valid = settings.validate(); !valid) {
    util::log::warn(SETTINGS_LOG_TARGET, "[SETTINGS] Validation failed: {}, using defaults for invalid fields",
                    valid.error().display());
    validation::repair_invalid_fields(settings, AppSettings::defaults());
  }
  return settings;
}

void log_loading(const fs::path& folder) {
  util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Loading from path: {}",
                  util::debug_path(folder / SETTINGS_FILE_NAME));
}

// Overrides go on last, so they win over the file's values and over repaired fields alike.
AppSettings with_overrides(AppSettings settings, const Environment& env) {
  apply_env_overrides(settings, env);
  util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Final settings loaded: hotkey={}, recording_mode={}, auto_paste={}",
                  settings.hotkey, debug_name(settings.recording_mode), settings.auto_paste ? "true" : "false");
  return settings;
}

// A missing data folder is the only error; trouble with the file itself ends in defaults.
std::expected<AppSettings, CorvaError> load_from_app_data_dir(SettingsLoadMode mode) {
  auto folder = get_app_data_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return load_settings_from(*folder, process_environment(), mode);
}

}  // namespace

// Always gives a record; a caller that must tell a broken file from real settings needs
// `load_existing_settings_from`.
AppSettings load_settings_from(const fs::path& folder, const Environment& env, SettingsLoadMode mode) {
  log_loading(folder);
  return with_overrides(read_or_defaults(folder, mode), env);
}

std::expected<AppSettings, CorvaError> load_existing_settings_from(const fs::path& folder, const Environment& env) {
  log_loading(folder);
  std::string failure;
  // Read-only, so a broken file stays as it is for the user to mend.
  AppSettings settings = read_or_defaults(folder, SettingsLoadMode::ReadOnly, &failure);
  // An empty text can stand for "no failure" because each reason set by the reader starts with
  // fixed words.
  if (!failure.empty()) return std::unexpected(CorvaError::settings(failure));
  return with_overrides(std::move(settings), env);
}

std::expected<void, CorvaError> save_settings_to(const AppSettings& settings, const fs::path& folder,
                                                 const Environment& env) {
  // The record is checked as given, with override values still in it, before they are swapped for
  // the file's own.
  if (auto valid = settings.validate(); !valid) return std::unexpected(std::move(valid.error()));
  return write_settings_file(settings, folder, env);
}

std::expected<AppSettings, CorvaError> AppSettings::load() {
  return load_from_app_data_dir(SettingsLoadMode::RepairFile);
}

std::expected<AppSettings, CorvaError> AppSettings::load_read_only() {
  return load_from_app_data_dir(SettingsLoadMode::ReadOnly);
}

std::expected<AppSettings, CorvaError> AppSettings::load_existing() {
  auto folder = get_app_data_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return load_existing_settings_from(*folder, process_environment());
}

// Validation comes before the folder lookup, so an invalid record reports its own error even where
// no data folder exists.
std::expected<void, CorvaError> AppSettings::save() const {
  if (auto valid = validate(); !valid) return std::unexpected(std::move(valid.error()));
  auto folder = get_app_data_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return write_settings_file(*this, *folder, process_environment());
}

// Does not fail: without a data folder it gives a relative path, which resolves against the
// current directory of the process.
std::filesystem::path AppSettings::get_database_path() {
  auto folder = get_app_data_dir();
  if (folder) return *folder / "history.db";
  util::log::warn(SETTINGS_LOG_TARGET, "[SETTINGS] Cannot determine data directory, using current directory");
  return "history.db";
}

}  // namespace corva::core
