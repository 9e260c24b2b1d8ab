/*
 * Chooses the log folder and the daily file, points the logging facade at it and deletes daily
 * files that are too old. At set-up the day's file is first removed if it has grown too large,
 * then opened; if no file can be used, logging goes to standard output instead. The clean-up
 * judges age by the date in the file name, not by file times, so the naming and the parsing
 * function must agree on the format. Folder lookups are passed in as functions, and their errors
 * travel as text.
 */
#include "shell/log_files.hpp"

#include <cctype>
#include <ctime>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

#include "core/data_folder.hpp"
#include "util/error_values.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::shell::logging {
namespace fs = std::filesystem;
namespace {
std::string io_text(const std::error_code& ec) { return util::IoError::from_errno(ec.value()).display(); }
}  // namespace

std::expected<fs::path, std::string> log_dir_in(const fs::path& data_dir) {
  fs::path dir = data_dir / LOG_FOLDER_NAME;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as present and is
  // returned as it is. If the check fails for another reason, create_directories runs and supplies
  // the error text.
  if (fs::symlink_status(dir, ec).type() != fs::file_type::not_found && !ec) return dir;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(io_text(ec));
  return dir;
}

std::expected<fs::path, std::string> get_log_dir() {
  auto data_dir = core::get_app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error().display());
  return log_dir_in(*data_dir);
}

std::string daily_log_file_name(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  // Local time decides the day, and tm counts years from 1900 and months from 0, hence the
  // additions below.
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{}{:04}-{:02}-{:02}.{}", LOG_FILE_PREFIX, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     LOG_FILE_EXTENSION);
}

std::expected<fs::path, std::string> get_current_log_file(const util::Clock& clock) {
  auto dir = get_log_dir();
  if (!dir) return std::unexpected(dir.error());
  return *dir / daily_log_file_name(clock.now());
}

bool begin_anew_if_oversized(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A file of exactly 40000 bytes is kept, 40001 is removed. A missing file sets `ec` and gives
  // false.
  if (ec || size <= MAX_START_LOG_FILE_BYTES) return false;
  return fs::remove(file, ec) && !ec;
}

std::optional<fs::path> configure_log_target(
    const std::function<std::expected<fs::path, std::string>()>& log_dir,
    const std::function<std::expected<fs::path, std::string>()>& current_log_file) {
  util::log::set_max_level(util::log::Level::Debug);
  auto fall_back = [](std::string_view error) -> std::optional<fs::path> {
    std::cerr << "Failed to configure log file target: " << error << std::endl;
    util::log::enable_stdout(true);
    return std::nullopt;
  };
  auto dir = log_dir();
  if (!dir) return fall_back(dir.error());
  auto file = current_log_file();
  if (!file) return fall_back(file.error());
  const std::string stem = file->stem().string();
  if (stem.empty()) return fall_back("Invalid log file name");
  // The extension is set anew, so a file named "app-2025-03-07.txt" would still be logged to as
  // "app-2025-03-07.log".
  const fs::path target = *dir / (stem + ".log");
  // Must come before the sink opens the file, or the log would be deleted while in use. The result
  // is ignored: a file that could not be removed is still opened.
  begin_anew_if_oversized(target);
  if (!util::log::open_file_sink(target)) return fall_back(fmt::format("cannot open {}", util::debug_path(target)));
  return target;
}

namespace {

// Digits at `at` (at least `min`, at most `max`); advances `at`.
std::optional<int> take_number(std::string_view text, std::size_t& at, std::size_t min, std::size_t max) {
  // The caller's limit of nine digits keeps the value within int (at most 999999999). `at` stays
  // advanced even when too few digits are found.
  std::size_t start = at;
  long value = 0;
  while (at < text.size() && at - start < max && std::isdigit(static_cast<unsigned char>(text[at]))) {
    value = value * 10 + (text[at] - '0');
    ++at;
  }
  if (at - start < min) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> daily_log_file_date(const fs::path& file) {
  if (file.extension() != fmt::format(".{}", LOG_FILE_EXTENSION)) return std::nullopt;
  const std::string stem = file.stem().string();
  if (!stem.starts_with(LOG_FILE_PREFIX)) return std::nullopt;
  std::string_view date = std::string_view(stem).substr(LOG_FILE_PREFIX.size());
  std::size_t at = 0;
  // For "app-2025-03-07.log" the date part is "2025-03-07": the year ends at 4, the month at 7 and
  // the day at 10, the full length. "2025-3-7" is accepted too, while "2025-03-07-1" fails the
  // length check.
  auto year = take_number(date, at, 1, 9);
  if (!year || at >= date.size() || date[at++] != '-') return std::nullopt;
  auto month = take_number(date, at, 1, 2);
  if (!month || at >= date.size() || date[at++] != '-') return std::nullopt;
  auto day = take_number(date, at, 1, 2);
  if (!day || at != date.size()) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                        std::chrono::day(static_cast<unsigned>(*day))};
  // Digits alone are not enough: month 13 or 30 February is turned away here.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

std::expected<void, std::string> cleanup_old_logs_in(const fs::path& dir, std::chrono::system_clock::time_point now) {
  // With `now` at 10:00 UTC on 15 March, the cutoff is 10:00 on 8 March: the file dated 8 March
  // (midnight) goes, that of 9 March stays.
  const auto cutoff = now - OLD_LOG_AGE;
  std::error_code ec;
  fs::directory_iterator entries(dir, ec);
  if (ec) return std::unexpected(io_text(ec));
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(ec)) {
    if (ec) return std::unexpected(io_text(ec));
    const fs::path path = it->path();
    auto date = daily_log_file_date(path);
    // Files whose names are not daily log names have no date and are never deleted.
    if (!date || *date >= cutoff) continue;
    // Kept apart from the iteration's `ec`, so one file that cannot be deleted is logged and the
    // loop goes on to the next.
    std::error_code remove_error;
    if (fs::remove(path, remove_error) && !remove_error) {
      util::log::info(LOG_TARGET, "Deleted old log file: {}", util::debug_path(path));
    } else {
      util::log::error(LOG_TARGET, "Failed to delete old log file {}: {}", util::debug_path(path),
                       remove_error ? io_text(remove_error) : std::string("not found"));
    }
  }
  // A failed increment makes the iterator equal to the end, which leaves the loop, so the error
  // has to be checked again here.
  if (ec) return std::unexpected(io_text(ec));
  return {};
}

void cleanup_old_logs(const std::function<std::expected<fs::path, std::string>()>& log_dir,
                      std::chrono::system_clock::time_point now) {
  auto dir = log_dir();
  auto done = dir ? cleanup_old_logs_in(*dir, now) : std::unexpected(dir.error());
  if (!done) std::cerr << "Failed to cleanup old logs: " << done.error() << std::endl;
}

}  // namespace corva::shell::logging
