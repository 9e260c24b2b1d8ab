/*
 * Tests how a poisoned coordinator lock is recovered and how the event loop paces itself around
 * it. The loop runs on its own thread with a gated sleeper that holds it at a pause, so a test can
 * look at the recorded sleeps or change the lock while the loop stands still. Each loop test ends
 * by starting shutdown, opening the gate, joining the thread and resetting the shutdown state, in
 * that order.
 */
#include "shell/event_loop.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "delivery/coordinator_harness.hpp"
#include "shell/app_handle.hpp"
#include "shell_fixture.hpp"

namespace corva::shell {
namespace {

using namespace std::chrono_literals;

// The guard is destroyed while the exception unwinds, which is what marks the lock as poisoned.
// The exception is swallowed here so the test goes on with a lock that is free but poisoned.
void poison(CoordinatorLock& lock) {
  try {
    auto guard = lock.lock();
    throw std::runtime_error("failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

TEST(LockCoordinatorWithRetry, CleanFirstAttemptLogsNothing) {
  CoordinatorLock lock;
  util::log::CaptureSink logs;
  // The lock lives on the stack, so the shared pointer gets a deleter that does nothing.
  auto coordinator = std::shared_ptr<CoordinatorLock>(&lock, [](CoordinatorLock*) {});
  EXPECT_TRUE(lock_coordinator_with_retry(coordinator).has_value());
  EXPECT_TRUE(logs.records().empty());
}

TEST(LockCoordinatorWithRetry, PoisonedLockIsClearedAndTakenOnTheSecondAttempt) {
  auto coordinator = std::make_shared<CoordinatorLock>();
  poison(*coordinator);
  ASSERT_TRUE(coordinator->is_poisoned());
  // Capturing starts after the poisoning, so the four records below come from the retry alone:
  // attempt 1 fails, the poison is cleared, attempt 2 succeeds.
  util::log::CaptureSink logs;
  EXPECT_TRUE(lock_coordinator_with_retry(coordinator).has_value());
  EXPECT_FALSE(coordinator->is_poisoned());
  const char* lines[] = {"Failed to lock coordinator (attempt 1/3): poisoned lock: another task failed inside",
                         "Attempting to recover from poisoned mutex...", "Mutex poison cleared successfully",
                         "Successfully locked coordinator after 2 attempts"};
  auto records = logs.records();
  ASSERT_EQ(records.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].message, lines[i]);
}

TEST(CoordinatorEventLoop, PoisonedLockPausesUntilARetryingCallerClearsIt) {
  delivery::testing::CoordinatorHarness harness;
  harness.with_audio = false;
  auto coordinator = std::make_shared<CoordinatorLock>(std::move(
      *delivery::ApplicationCoordinator::create(harness.settings, harness.bus, harness.environment_for_tests())));
  poison(*coordinator);
  testing::GatedSleeper sleeper;
  // The loop takes the lock only for a queued event.
  ASSERT_TRUE(harness.bus->send(core::AppEvent::RecordingCancelled{}).has_value());
  std::thread loop([&] { coordinator_event_loop(coordinator, sleeper); });
  sleeper.wait_for_sleeps(1);
  EXPECT_EQ(sleeper.sleeps().at(0), 100ms) << "paused with the lock held";
  sleeper.release();
  // The loop holds the lock during the 100 ms pause, so the test lets it reach the next pause
  // before taking the lock itself.
  sleeper.wait_for_sleeps(2);
  EXPECT_EQ(sleeper.sleeps().at(1), 10ms);
  { auto held = lock_coordinator_with_retry(coordinator); }
  sleeper.release();
  // One event was sent, before the loop started, so this line shows that it outlasted the failed
  // lock attempt and was handled once the poison was gone.
  ASSERT_TRUE(harness.wait_for_log("Recording cancelled but not recording or processing, ignoring"));
  sleeper.wait_for_sleeps(3);
  EXPECT_EQ(sleeper.sleeps().at(2), 10ms);
  EXPECT_TRUE(harness.sink.contains(util::log::Level::Error, "corva_vexa_lib",
                                    "Failed to lock coordinator: poisoned lock: another task failed inside"));
  // Shutdown is set while the loop is still held in its third pause, so it is already visible when
  // the gate opens. Without the open gate, join would wait forever.
  begin_shutdown();
  sleeper.open();
  loop.join();
  reset_shutdown_for_tests();
  EXPECT_TRUE(harness.sink.contains_text("ApplicationCoordinator event loop thread stopped"));
}

// Idle, the loop waits on the bus: it does not pause (or wake) until an event comes, handles that
// event at once, and pauses 10 ms only after it.
TEST(CoordinatorEventLoop, AnIdleLoopWaitsOnTheBusAndPausesOnlyAfterAnEvent) {
  delivery::testing::CoordinatorHarness harness;
  harness.with_audio = false;
  auto coordinator = std::make_shared<CoordinatorLock>(std::move(
      *delivery::ApplicationCoordinator::create(harness.settings, harness.bus, harness.environment_for_tests())));
  testing::GatedSleeper sleeper;
  std::thread loop([&] { coordinator_event_loop(coordinator, sleeper); });
  ASSERT_TRUE(harness.wait_for_log("ApplicationCoordinator event loop thread starting"));
  ASSERT_TRUE(harness.bus->send(core::AppEvent::RecordingCancelled{}).has_value());
  ASSERT_TRUE(harness.wait_for_log("Recording cancelled but not recording or processing, ignoring"));
  sleeper.wait_for_sleeps(1);
  // Exactly one pause proves there was none while the bus was empty; the gate still holds the loop
  // in it, so the count cannot grow meanwhile.
  EXPECT_EQ(sleeper.sleeps(), (std::vector<std::chrono::nanoseconds>{10ms}));
  begin_shutdown();
  sleeper.open();
  loop.join();
  reset_shutdown_for_tests();
}

}  // namespace
}  // namespace corva::shell
