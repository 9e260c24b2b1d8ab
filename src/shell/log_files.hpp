#pragma once
// Where the log lives: the "logs" folder of the application data folder and the daily file
// "app-YYYY-MM-DD.log" (local date). The log target is fixed at start-up; a day's file larger
// than 40000 bytes found then is begun anew. The set-up deletes daily files older than 7 days.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"

namespace corva::shell::logging {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::logging";
inline constexpr std::string_view LOG_FOLDER_NAME = "logs";
inline constexpr std::string_view LOG_FILE_PREFIX = "app-";
inline constexpr std::string_view LOG_FILE_EXTENSION = "log";
inline constexpr std::uintmax_t MAX_START_LOG_FILE_BYTES = 40000;
inline constexpr std::chrono::seconds OLD_LOG_AGE{604800};

// The log folder (created with its parents when nothing is at that path); the error text is the
// data folder's error or the system's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> get_log_dir();
[[nodiscard]] std::expected<std::filesystem::path, std::string> log_dir_in(const std::filesystem::path& data_dir);

// "app-" + local date of `time` + ".log".
std::string daily_log_file_name(std::chrono::system_clock::time_point time);
// Today's file in the log folder (it need not exist).
[[nodiscard]] std::expected<std::filesystem::path, std::string> get_current_log_file(
    const util::Clock& clock = util::system_clock());

// Deletes `file` when it is larger than 40000 bytes. True when it was deleted.
bool begin_anew_if_oversized(const std::filesystem::path& file);

// Points the logging facade at the day's file (every level written). When the target cannot be
// formed, prints "Failed to configure log file target: " + the error on standard error and logs to
// standard output. Returns the file in use, nothing for standard output.
[[nodiscard]] std::optional<std::filesystem::path> configure_log_target(
    const std::function<std::expected<std::filesystem::path, std::string>()>& log_dir,
    const std::function<std::expected<std::filesystem::path, std::string>()>& current_log_file);

// The instant a daily file's name stands for: midnight UTC of its date; nothing for other names.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> daily_log_file_date(
    const std::filesystem::path& file);

// Deletes the daily files of `dir` whose date lies more than 604800 s before `now`.
[[nodiscard]] std::expected<void, std::string> cleanup_old_logs_in(const std::filesystem::path& dir,
                                                                   std::chrono::system_clock::time_point now);
// The set-up's clean-up: a failure is printed on standard error as "Failed to cleanup old logs: ".
void cleanup_old_logs(const std::function<std::expected<std::filesystem::path, std::string>()>& log_dir,
                      std::chrono::system_clock::time_point now);

}  // namespace corva::shell::logging
