/*
 * Checks that each fake sleep moves the manual clock's wall and steady time by the requested span
 * and is recorded in order, so sleeps of 50 ms and 10 ms add up to 60 ms.
 */
#include "util/clock.hpp"

#include <gtest/gtest.h>

namespace corva::util {
namespace {

using namespace std::chrono_literals;

TEST(Clock, FakeSleeperAdvancesTheManualClock) {
  ManualClock clock;
  FakeSleeper sleeper(clock);
  const auto wall = clock.now();
  const auto steady = clock.steady_now();
  sleeper.sleep_for(50ms);
  sleeper.sleep_for(10ms);
  EXPECT_EQ(clock.now() - wall, 60ms);
  EXPECT_EQ(clock.steady_now() - steady, 60ms);
  EXPECT_EQ(sleeper.sleeps(), (std::vector<std::chrono::nanoseconds>{50ms, 10ms}));
  EXPECT_EQ(sleeper.total_slept(), 60ms);
  clock.set_now(wall);
  EXPECT_EQ(clock.now(), wall);
  EXPECT_EQ(clock.steady_now() - steady, 60ms);  // steady time never goes back
}

}  // namespace
}  // namespace corva::util
