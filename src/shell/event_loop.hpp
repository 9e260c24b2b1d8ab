#pragma once
// The coordinator's event-loop thread and the retrying lock through which the commands and the
// update checker take the coordinator.

#include <chrono>
#include <expected>
#include <string>

#include "shell/managed_state.hpp"
#include "util/clock.hpp"

namespace corva::shell {

inline constexpr std::chrono::milliseconds EVENT_LOOP_PAUSE{10};
// How long an idle loop waits on the event bus before it looks whether the application ends.
inline constexpr std::chrono::milliseconds EVENT_LOOP_IDLE_WAIT{1000};
inline constexpr std::chrono::milliseconds POISONED_LOCK_PAUSE{100};
inline constexpr int COORDINATOR_LOCK_ATTEMPTS = 3;

// Waits on the coordinator's event bus without the lock; once an event is queued, takes the
// lock, handles it, releases it and pauses 10 ms; after a poisoned lock pauses 100 ms holding it,
// then 10 ms. An idle loop neither wakes nor holds the lock. Ends when the event bus is closed or
// the application has begun to end.
void coordinator_event_loop(SharedCoordinator coordinator, util::Sleeper& sleeper);

// Up to three attempts; a poisoned lock is cleared and taken again.
[[nodiscard]] std::expected<CoordinatorLock::Guard, std::string> lock_coordinator_with_retry(
    const SharedCoordinator& coordinator);

}  // namespace corva::shell
