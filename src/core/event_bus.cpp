/*
 * Sending goes straight to the channel, while both waiting calls hold the receiver's mutex for
 * their whole wait, so a second consumer can block for longer than its own timeout.
 */
#include "core/event_bus.hpp"

namespace corva::core {

EventBus::EventBus() : EventBus(util::channel<AppEvent>()) {}

EventBus::EventBus(std::pair<util::Sender<AppEvent>, util::Receiver<AppEvent>> ends)
    : sender_(std::move(ends.first)), receiver_(std::make_shared<EventReceiver>(std::move(ends.second))) {}

std::expected<void, error::PlatformError> EventBus::send(AppEvent event) const {
  if (!sender_.send(std::move(event)))
    return std::unexpected(error::PlatformError::CrossPlatform(std::string(util::SEND_ERROR_TEXT)));
  return {};
}

std::expected<AppEvent, util::RecvTimeoutError> EventBus::recv_timeout(std::chrono::milliseconds timeout) const {
  std::lock_guard lock(receiver_->mutex);
  return receiver_->receiver.recv_timeout(timeout);
}

bool EventBus::wait_for_event(std::chrono::milliseconds timeout) const {
  std::lock_guard lock(receiver_->mutex);
  // True reserves nothing: the lock is released on return, so another consumer may take the event
  // first.
  return receiver_->receiver.wait_ready(timeout);
}

}  // namespace corva::core
