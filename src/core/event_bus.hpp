#pragma once
// Carries AppEvents from any thread to the coordinator's event loop through an unbounded
// queue. Sending never waits.

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>

#include "core/app_event.hpp"
#include "core/errors.hpp"
#include "util/channel.hpp"

namespace corva::core {

// The receiving end, behind its own mutex.
struct EventReceiver {
  explicit EventReceiver(util::Receiver<AppEvent> r) : receiver(std::move(r)) {}
  std::mutex mutex;
  util::Receiver<AppEvent> receiver;
};

class EventBus {
 public:
  EventBus();

  // Queues the event; fails with CrossPlatform "sending on a closed channel" only when the
  // receiving end is gone (the event is then dropped).
  [[nodiscard]] std::expected<void, error::PlatformError> send(AppEvent event) const;
  [[nodiscard]] std::expected<void, error::PlatformError> emit(AppEvent event) const { return send(std::move(event)); }

  std::shared_ptr<EventReceiver> receiver() const { return receiver_; }

  // Locks the receiving end and waits up to `timeout` for one event.
  [[nodiscard]] std::expected<AppEvent, util::RecvTimeoutError> recv_timeout(std::chrono::milliseconds timeout) const;
  // Waits up to `timeout` until an event can be received (or the bus is closed) without taking
  // it: false when the time ran out.
  [[nodiscard]] bool wait_for_event(std::chrono::milliseconds timeout) const;

 private:
  util::Sender<AppEvent> sender_;
  std::shared_ptr<EventReceiver> receiver_;

  EventBus(std::pair<util::Sender<AppEvent>, util::Receiver<AppEvent>> ends);
};

}  // namespace corva::core
