/*
 * Checks the queue that carries application events from sending threads to one consumer. Events
 * from one sender keep their order, payloads arrive intact, an empty queue gives a timeout, and
 * sending works even while the consumer's mutex is held.
 */
#include "core/event_bus.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corva::core {
namespace {

using namespace std::chrono_literals;

TEST(EventBus, EventsFromSeveralThreadsAllArriveInEachThreadsOrder) {
  EventBus bus;
  // Each event carries its producer's index as x and a running number as y, 3 * 300 = 900 events
  // in total.
  constexpr int threads = 3, per_thread = 300;
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t)
    producers.emplace_back([&bus, t] {
      for (int i = 0; i < per_thread; ++i) ASSERT_TRUE(bus.send(AppEvent::CursorPosition{t, i}).has_value());
    });
  std::vector<int> next(threads, 0);
  int received = 0;
  while (received < threads * per_thread) {
    auto event = bus.recv_timeout(10ms);
    // An empty queue only means the producers have not caught up, so the loop tries again.
    if (!event) {
      ASSERT_EQ(event.error(), util::RecvTimeoutError::Timeout);  // the bus holds both ends
      continue;
    }
    const auto* pos = event->get<AppEvent::CursorPosition>();
    ASSERT_NE(pos, nullptr);
    // next[x] is the number due from producer x: its first event must carry 0, the following one
    // 1. Interleaving between producers is left free.
    EXPECT_EQ(pos->y, next[pos->x]++);
    ++received;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(bus.recv_timeout(1ms).error(), util::RecvTimeoutError::Timeout);
}

TEST(EventBus, EmitIsSendAndEventsKeepTheirPayload) {
  EventBus bus;
  ASSERT_TRUE(bus.emit(AppEvent::Hotkey{HotkeyEvent::Start}).has_value());
  ASSERT_TRUE(bus.send(AppEvent::NonCriticalError{"title", "detail"}).has_value());
  ASSERT_TRUE(bus.send(AppEvent::RecordingCancelled{}).has_value());
  auto first = bus.recv_timeout(1ms);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name(), "Hotkey");
  EXPECT_EQ(first->get<AppEvent::Hotkey>()->event, HotkeyEvent::Start);
  auto second = bus.recv_timeout(1ms);
  EXPECT_EQ(second->get<AppEvent::NonCriticalError>()->detail, "detail");
  EXPECT_TRUE(bus.recv_timeout(1ms)->is<AppEvent::RecordingCancelled>());
}

TEST(EventBus, EventsQueuedWhileTheConsumerIsBusyWaitForIt) {
  EventBus bus;
  auto receiver = bus.receiver();
  // Sending happens on this same thread, so a send that waited for this mutex would hang the test.
  std::unique_lock busy(receiver->mutex);                                  // the consumer is inside its own work
  ASSERT_TRUE(bus.send(AppEvent::Hotkey{HotkeyEvent::Stop}).has_value());  // never blocks
  busy.unlock();
  EXPECT_TRUE(bus.recv_timeout(1ms)->is<AppEvent::Hotkey>());
}

}  // namespace
}  // namespace corva::core
