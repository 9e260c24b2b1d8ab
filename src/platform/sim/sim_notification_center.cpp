/*
 * Records application bindings and delivered notifications under one mutex and answers with a
 * scripted error while one is set. Errors stay in force until replaced or cleared, and binding and
 * delivery fail independently of each other.
 */
#include "platform/sim/sim_notification_center.hpp"

#include <utility>

namespace corva::platform::sim {

void SimNotificationCenter::fail_binding(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  binding_error_ = std::move(error);
}

void SimNotificationCenter::fail_delivery(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  delivery_error_ = std::move(error);
}

std::vector<std::string> SimNotificationCenter::bindings() const {
  std::lock_guard lock(mutex_);
  return bindings_;
}

std::vector<SimNotificationCenter::Delivered> SimNotificationCenter::delivered() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::expected<void, std::string> SimNotificationCenter::bind_application(std::string_view bundle_id) {
  std::lock_guard lock(mutex_);
  // Recorded before the error check, so failed binding attempts are listed too.
  bindings_.emplace_back(bundle_id);
  if (binding_error_) return std::unexpected(*binding_error_);
  return {};
}

std::expected<void, std::string> SimNotificationCenter::deliver(std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  // Checked before recording, unlike a binding, so a failed notification does not appear in
  // delivered().
  if (delivery_error_) return std::unexpected(*delivery_error_);
  delivered_.push_back({std::string(title), std::string(message)});
  return {};
}

}  // namespace corva::platform::sim
