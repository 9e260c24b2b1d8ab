/*
 * Checks how the channel behaves as either end goes away, in one thread and across several: what
 * the receiver sees on an empty, filled or closed queue, what a sender gets back, and in which
 * order items arrive. A test drops an end by moving its handle into a local that is destroyed at
 * once.
 */
#include "util/channel.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corva::util {
namespace {

using namespace std::chrono_literals;

TEST(Channel, RecvTimeoutTellsItemTimeoutAndClosedApart) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.recv_timeout(1ms).error(), RecvTimeoutError::Timeout);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
  ASSERT_TRUE(tx.send(7).has_value());
  EXPECT_EQ(rx.recv_timeout(1ms).value(), 7);
  ASSERT_TRUE(tx.send(8).has_value());
  { auto moved = std::move(tx); }  // the last sender goes
  // Queued items are still delivered after the senders are gone, then the close shows.
  EXPECT_EQ(rx.recv_timeout(1ms).value(), 8);
  EXPECT_EQ(rx.recv_timeout(1ms).error(), RecvTimeoutError::Disconnected);
  EXPECT_EQ(rx.try_recv().error(), TryRecvError::Disconnected);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
}

TEST(Channel, ClosedWhileWaitingWakesTheReceiver) {
  auto [tx, rx] = channel<int>();
  // The thread owns the only sender, so its end closes the channel. That may happen before or
  // during recv(), and both cases must give Disconnected.
  std::thread dropper([sender = std::move(tx)]() mutable { auto gone = std::move(sender); });
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);  // would hang if the close were missed
  dropper.join();
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndReturnsTheValue) {
  auto [tx, rx] = channel<std::unique_ptr<int>>();
  { auto gone = std::move(rx); }
  // A unique_ptr cannot be copied, so the 5 can only come back if the failed send moves it into
  // the error.
  auto result = tx.send(std::make_unique<int>(5));
  ASSERT_FALSE(result.has_value());
  ASSERT_TRUE(result.error().value);
  EXPECT_EQ(*result.error().value, 5);
  EXPECT_EQ(SEND_ERROR_TEXT, "sending on a closed channel");
}

TEST(Channel, CopiedSendersKeepItOpenAndManyThreadsKeepTheirOrder) {
  auto [tx, rx] = channel<std::pair<int, int>>();
  constexpr int threads = 4, per_thread = 500;
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t)
    producers.emplace_back([t, sender = tx] {
      for (int i = 0; i < per_thread; ++i) ASSERT_TRUE(sender.send({t, i}).has_value());
    });
  { auto gone = std::move(tx); }
  // next[t] is the index expected next from producer t. Producers may interleave, as in (0,0),
  // (1,0), (0,1), but (0,1) before (0,0) fails.
  std::vector<int> next(threads, 0);
  int total = 0;
  // Ends when recv() reports the close, after every producer's copy is gone. Keeping the original
  // sender alive would leave this loop waiting forever.
  while (auto item = rx.recv()) {
    EXPECT_EQ(item->second, next[item->first]++);
    ++total;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(total, threads * per_thread);
}

}  // namespace
}  // namespace corva::util
