#include "engine/warmup_gate.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace corva::engine {
namespace {

using std::chrono::milliseconds;

TEST(WarmupGate, OpenUntilHeldAndOpenForGoodOnceOpened) {
  WarmupGate gate;
  EXPECT_TRUE(gate.wait(milliseconds(0)));
  gate.hold();
  EXPECT_FALSE(gate.wait(milliseconds(0)));
  gate.open();
  EXPECT_TRUE(gate.wait(milliseconds(0)));
}

TEST(WarmupGate, AWaiterGoesOnWhenAnotherThreadOpens) {
  WarmupGate gate;
  gate.hold();
  std::thread opener([&gate] { gate.open(); });
  // Without the open this would wait the whole limit and report false.
  EXPECT_TRUE(gate.wait(milliseconds(600000)));
  opener.join();
}

}  // namespace
}  // namespace corva::engine
