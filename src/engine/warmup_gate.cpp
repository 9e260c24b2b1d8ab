/*
 * A flag under a mutex with a condition variable: open clears the flag and wakes the waiters,
 * whose wait ends early only when it is clear.
 */
#include "engine/warmup_gate.hpp"

namespace corva::engine {

void WarmupGate::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void WarmupGate::open() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  opened_.notify_all();
}

bool WarmupGate::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return opened_.wait_for(lock, limit, [this] { return !held_; });
}

WarmupGate& startup_warmup_gate() {
  static WarmupGate gate;
  return gate;
}

}  // namespace corva::engine
