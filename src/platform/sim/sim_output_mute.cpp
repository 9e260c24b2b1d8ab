/*
 * Models the system's mute state as one flag that both the test and the code under test can
 * change. Calls through the interface are counted even when they fail, while the test's own
 * accessors are neither counted nor made to fail.
 */
#include "platform/sim/sim_output_mute.hpp"

#include <utility>

namespace corva::platform::sim {

void SimOutputMute::set_system_muted_state(bool muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted;
}

bool SimOutputMute::system_muted() const {
  std::lock_guard lock(mutex_);
  return muted_;
}

void SimOutputMute::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
}

SimOutputMute::Calls SimOutputMute::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::expected<bool, std::string> SimOutputMute::mute_reporting_previous() {
  std::lock_guard lock(mutex_);
  ++calls_.mute;
  if (error_) return std::unexpected(*error_);
  // Sets the flag and returns its former value in one step under the lock: starting unmuted, the
  // first call returns false and a second returns true.
  return std::exchange(muted_, true);
}

std::expected<void, std::string> SimOutputMute::set_muted(bool muted) {
  std::lock_guard lock(mutex_);
  ++calls_.set;
  if (error_) return std::unexpected(*error_);
  muted_ = muted;
  return {};
}

std::expected<bool, std::string> SimOutputMute::is_muted() {
  std::lock_guard lock(mutex_);
  ++calls_.query;
  if (error_) return std::unexpected(*error_);
  return muted_;
}

}  // namespace corva::platform::sim
