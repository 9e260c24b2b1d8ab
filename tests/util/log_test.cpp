/*
 * Exercises the logger through an in-memory capture and through a file: level filtering,
 * concurrent writers, lines held back before a sink exists, and how soon a line reaches the file.
 * The level and the file sink are shared by the whole process, so the tests that change them put
 * the level back or close the sink.
 */
#include "util/log.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace corva::util::log {
namespace {

// Restores the level at scope end, also when a failed ASSERT leaves the test early, so later tests
// do not inherit it.
struct LevelGuard {
  Level saved = max_level();
  ~LevelGuard() { set_max_level(saved); }
};

TEST(Log, CaptureSeesLevelTargetAndMessage) {
  CaptureSink capture;
  error("corva::errors", "Settings error: {}", "bad");
  EXPECT_TRUE(capture.contains(Level::Error, "corva::errors", "Settings error: bad"));
  EXPECT_FALSE(capture.contains(Level::Warn, "corva::errors", "Settings error: bad"));
}

TEST(Log, LinesAboveTheMaxLevelAreDropped) {
  LevelGuard guard;
  CaptureSink capture;
  set_max_level(Level::Info);
  debug("t", "hidden");
  info("t", "shown");
  set_max_level(Level::Debug);
  debug("t", "now shown");
  // Raising the level later does not bring the line back: it was dropped when logged.
  EXPECT_EQ(capture.count("hidden"), 0u);
  // The count is 1 although "now shown" contains the word too, so count() must match more strictly
  // than a plain substring search.
  EXPECT_EQ(capture.count("shown"), 1u);
  EXPECT_EQ(capture.count("now shown"), 1u);
}

TEST(Log, ManyThreadsLoseNoLine) {
  CaptureSink capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) info("t", "line");
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture.count("line"), 1000u);
}

// A process that learns only later whether the log file is its own keeps its early lines for it.
TEST(Log, HeldLinesGoFirstIntoTheFirstSinkSwitchedOn) {
  corva::testing::TempDir dir;
  const auto file = dir.path() / "app.log";
  // Must come before the first line, which has no file to go to yet.
  hold_lines();
  info("corva::test", "before the file");
  ASSERT_TRUE(open_file_sink(file));
  info("corva::test", "after the file");
  close_file_sink();
  const std::string text = corva::testing::read_file(file);
  const auto before = text.find("[corva::test] before the file");
  ASSERT_NE(before, std::string::npos) << text;
  EXPECT_LT(before, text.find("[corva::test] after the file"));
}

// An idle application logs little: its last lines must not wait in a buffer for more to come.
TEST(Log, AnInfoLineIsInTheFileAsSoonAsItIsWritten) {
  corva::testing::TempDir dir;
  const auto file = dir.path() / "app.log";
  ASSERT_TRUE(open_file_sink(file));
  info("corva::test", "set-up completed");
  // Read while the sink is still open. After close_file_sink() the test would prove nothing,
  // because closing would also write out a buffered line.
  const std::string text = corva::testing::read_file(file);
  close_file_sink();
  EXPECT_NE(text.find("[corva::test] set-up completed"), std::string::npos) << text;
}

}  // namespace
}  // namespace corva::util::log
