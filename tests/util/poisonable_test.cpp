/*
 * Checks when a lock around a value becomes poisoned: an exception that unwinds through a live
 * guard marks it, while a guard released normally does not, even inside a catch block. The mark
 * shows up as an error from the next lock(), and that error still gives access to the value.
 */
#include "util/poisonable.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace corva::util {
namespace {

TEST(Poisonable, UnwindingWhileHeldPoisonsAndTheValueStaysReachable) {
  Poisonable<int> lock(1);
  EXPECT_FALSE(lock.is_poisoned());
  EXPECT_THROW(
      {
        auto guard = lock.lock();
        **guard = 2;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.is_poisoned());
  auto result = lock.lock();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "poisoned lock: another task failed inside");
  EXPECT_EQ(result.error().debug(), "PoisonError { .. }");
  // Poisoning rolls nothing back: the 2 written before the throw is read here, not the initial 1.
  auto guard = std::move(result.error()).into_inner();
  EXPECT_EQ(*guard, 2);
}

TEST(Poisonable, NormalReleaseAndClearPoison) {
  Poisonable<int> lock(0);
  {
    auto guard = lock.lock();
    **guard += 1;
  }
  EXPECT_FALSE(lock.is_poisoned());
  std::thread([&] {
    // The exception must be caught within the thread, because one that leaves a thread function
    // calls std::terminate.
    try {
      auto guard = lock.lock();
      throw 1;
    } catch (int) {
    }
  }).join();
  EXPECT_TRUE(lock.is_poisoned());
  lock.clear_poison();
  auto again = lock.lock();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(**again, 1);
}

TEST(Poisonable, ALockTakenInsideACatchBlockIsNotPoisonedByIt) {
  Poisonable<int> lock(0);
  try {
    throw 1;
  } catch (int) {
    auto guard = lock.lock();  // released normally, though an exception is in flight elsewhere
  }
  EXPECT_FALSE(lock.is_poisoned());
}

}  // namespace
}  // namespace corva::util
