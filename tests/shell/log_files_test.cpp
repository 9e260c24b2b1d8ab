/*
 * Checks the daily log files: where their folder is, how a file is named after the local date,
 * when a day file is started over, how the log target is chosen and which old files a cleanup
 * deletes. Files are made in temporary folders and the times are fixed values passed in, so the
 * day of the run does not matter. The two tests that configure the log target change process-wide
 * log state and set the level back to Info before they end.
 */
#include "shell/log_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::shell::logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The stream is a temporary, so the file is flushed and closed when the statement ends and its
// size can be checked at once. An existing file is cut to nothing first.
void write_bytes(const fs::path& path, std::size_t count) { std::ofstream(path) << std::string(count, 'x'); }

sys_seconds utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  return sys_days(year(y) / month(m) / day(d)) + hours(hour) + minutes(minute);
}

class UtcZone {
 public:
  // The member is set before the body runs, so TZ already reads UTC when tzset makes the C library
  // take it over.
  UtcZone() : tz_("TZ", "UTC") { tzset(); }
  ~UtcZone() { tzset(); }

 private:
  corva::testing::ScopedEnv tz_;
};

TEST(LogFiles, LogFolderIsCreatedInsideTheDataFolderAndFoundAgain) {
  corva::testing::TempDir data;
  auto first = log_dir_in(data.path());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, data.path() / "logs");
  EXPECT_TRUE(fs::is_directory(*first));
  EXPECT_EQ(log_dir_in(data.path()).value(), *first);
}

TEST(LogFiles, DailyNameUsesTheLocalDateAndChangesAtMidnight) {
  UtcZone zone;
  EXPECT_EQ(daily_log_file_name(utc(2026, 3, 7, 23, 59)), "app-2026-03-07.log");
  EXPECT_EQ(daily_log_file_name(utc(2026, 3, 8, 0, 0)), "app-2026-03-08.log");
}

TEST(LogFiles, TodaysFileNameNeedNotExist) {
  corva::testing::TempDir data;
  // The call under test takes only a clock, so the data folder is given through the environment.
  corva::testing::ScopedEnv dir("CORVA_APP_DATA_DIR", data.path().string());
  util::ManualClock clock(utc(2026, 3, 7, 12));
  UtcZone zone;
  auto file = get_current_log_file(clock);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->filename(), "app-2026-03-07.log");
  EXPECT_FALSE(fs::exists(*file));
}

// The limit itself is still allowed: 40000 bytes stay and 40001 are deleted. An empty file is kept
// too.
TEST(LogFiles, OnlyADayFileLargerThan40000BytesIsBegunAnew) {
  corva::testing::TempDir dir;
  const struct {
    std::size_t size;
    bool deleted;
  } cases[] = {{40000, false}, {40001, true}, {0, false}};
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "app-2026-03-07.log";
    write_bytes(file, c.size);
    EXPECT_EQ(begin_anew_if_oversized(file), c.deleted) << c.size;
    EXPECT_EQ(fs::exists(file), !c.deleted) << c.size;
  }
}

TEST(LogFiles, TargetFallsBackToStandardOutputWhenTheFolderCannotBeHad) {
  // The second callable would succeed, so the missing folder alone is what leaves no target.
  auto target = configure_log_target([]() -> std::expected<fs::path, std::string> { return std::unexpected("no"); },
                                     []() -> std::expected<fs::path, std::string> { return fs::path("x"); });
  EXPECT_FALSE(target.has_value());
  util::log::enable_stdout(false);
  util::log::set_max_level(util::log::Level::Info);
}

TEST(LogFiles, TargetAppendsToTheDayFileAndKeepsItPastMidnight) {
  corva::testing::TempDir dir;
  const fs::path file = dir.path() / "app-2026-03-07.log";
  // 40000 bytes is the largest size that is not begun anew. If the file were started over, it
  // would hold one short line, and the size check at the end would fail.
  write_bytes(file, 40000);
  auto target = configure_log_target([&]() -> std::expected<fs::path, std::string> { return dir.path(); },
                                     [&]() -> std::expected<fs::path, std::string> { return file; });
  ASSERT_EQ(target, file);
  util::log::info("corva_vexa_lib", "a line after start");
  // The line must be on disk before the size is read, hence the flush and the close.
  util::log::flush();
  util::log::close_file_sink();
  util::log::set_max_level(util::log::Level::Info);
  EXPECT_GT(fs::file_size(file), 40000u);
}

TEST(LogFiles, CleanupDeletesOnlyDailyFilesOlderThanSevenDays) {
  corva::testing::TempDir dir;
  const char* names[] = {"app-2000-01-01.log", "app-2025-01-08.log", "notes.log",         "app-x.log",
                         "app-2000-01-01.txt", "app-2025-01-01.log", "app-2025-01-02.log"};
  for (const char* name : names) write_bytes(dir.path() / name, 1);
  util::log::CaptureSink logs;
  // Seven days before 2025-01-08 10:00 is 2025-01-01 10:00. The file of 01-01 counts from its
  // midnight, which is earlier, so it goes; that of 01-02 is later and stays. The .txt file stays
  // despite its old date, because its name is not that of a daily log.
  ASSERT_TRUE(cleanup_old_logs_in(dir.path(), utc(2025, 1, 8, 10)).has_value());
  for (const char* kept : {"app-2025-01-08.log", "notes.log", "app-x.log", "app-2000-01-01.txt", "app-2025-01-02.log"})
    EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
  for (const char* gone : {"app-2000-01-01.log", "app-2025-01-01.log"})
    EXPECT_FALSE(fs::exists(dir.path() / gone)) << gone;
  EXPECT_TRUE(logs.contains_text("Deleted old log file: \""));
}

TEST(LogFiles, CutoffIsStrict) {
  // Midnight of 2025-01-01 is exactly 7 days before 2025-01-08 00:00: not earlier, so kept.
  EXPECT_EQ(daily_log_file_date("app-2025-01-01.log"), utc(2025, 1, 1));
  corva::testing::TempDir dir;
  write_bytes(dir.path() / "app-2025-01-01.log", 1);
  // The test above deletes a file of the same name because its time is ten hours later in the day.
  ASSERT_TRUE(cleanup_old_logs_in(dir.path(), utc(2025, 1, 8)).has_value());
  EXPECT_TRUE(fs::exists(dir.path() / "app-2025-01-01.log"));
}

TEST(LogFiles, MissingFolderFailsTheCleanupWithoutThrowing) {
  corva::testing::TempDir dir;
  EXPECT_FALSE(cleanup_old_logs_in(dir.path() / "missing", utc(2025, 1, 8)).has_value());
  // This form returns nothing, so the check is that no exception gets out, which would fail the
  // test.
  cleanup_old_logs([&]() -> std::expected<fs::path, std::string> { return dir.path() / "missing"; }, utc(2025, 1, 8));
}

}  // namespace
}  // namespace corva::shell::logging
