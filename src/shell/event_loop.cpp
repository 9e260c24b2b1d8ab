/*
 * Runs the coordinator's event loop and recovers its lock after a failure. An exception during
 * handling poisons the lock; the loop survives this but only reports it on later passes.
 * lock_coordinator_with_retry is what clears the poison, after which the loop can handle events
 * again.
 */
#include "shell/event_loop.hpp"

#include <exception>

#include "shell/app_handle.hpp"
#include "shell/panels.hpp"
#include "util/log.hpp"

namespace corva::shell {
namespace {

// One pass with the lock held: true to go on, false once the bus is closed.
bool handle_one_pass(CoordinatorLock::Guard& guard) {
  try {
    auto result = (*guard)->process_one_event();
    if (!result) {
      util::log::error(SHELL_LOG_TARGET, "ApplicationCoordinator event error: {}", result.error().display());
      return true;
    }
    return *result;
  } catch (const std::exception& failure) {
    // The guard is released during the unwinding below, which poisons the lock.
    util::log::error(SHELL_LOG_TARGET, "ApplicationCoordinator event handling failed: {}", failure.what());
    throw;
  }
}

// The coordinator's bus, read under its lock (poisoned or not).
std::shared_ptr<core::EventBus> event_bus_of(CoordinatorLock& coordinator) {
  auto locked = coordinator.lock();
  CoordinatorLock::Guard guard = locked ? std::move(*locked) : std::move(locked.error()).into_inner();
  return (*guard)->event_bus();
}

}  // namespace

void coordinator_event_loop(SharedCoordinator coordinator, util::Sleeper& sleeper) {
  util::log::info(SHELL_LOG_TARGET, "ApplicationCoordinator event loop thread starting");
  const std::shared_ptr<core::EventBus> bus = event_bus_of(*coordinator);
  while (!shutdown_began()) {
    // A wait that ends without an event leads back to the shutdown check, so an idle loop notices
    // the end of the application within about a second.
    if (!bus->wait_for_event(EVENT_LOOP_IDLE_WAIT)) continue;
    bool go_on = true;
    try {
      // The result lives inside the try block, so the lock is free again before the pause at the
      // end of the pass and other threads can take it.
      auto locked = coordinator->lock();
      if (!locked) {
        util::log::error(SHELL_LOG_TARGET, "Failed to lock coordinator: {}", CoordinatorLock::PoisonError::display());
        sleeper.sleep_for(POISONED_LOCK_PAUSE);
      } else {
        go_on = handle_one_pass(*locked);
      }
    } catch (const std::exception&) {
      // Logged above; the lock is now poisoned and the next pass reports it.
    }
    if (!go_on) break;
    sleeper.sleep_for(EVENT_LOOP_PAUSE);
  }
  util::log::info(SHELL_LOG_TARGET, "ApplicationCoordinator event loop thread stopped");
}

std::expected<CoordinatorLock::Guard, std::string> lock_coordinator_with_retry(const SharedCoordinator& coordinator) {
  for (int attempt = 1; attempt <= COORDINATOR_LOCK_ATTEMPTS; ++attempt) {
    auto locked = coordinator->lock();
    if (locked) {
      if (attempt > 1) util::log::info(SHELL_LOG_TARGET, "Successfully locked coordinator after {} attempts", attempt);
      return std::move(*locked);
    }
    util::log::error(SHELL_LOG_TARGET, "Failed to lock coordinator (attempt {}/{}): {}", attempt,
                     COORDINATOR_LOCK_ATTEMPTS, CoordinatorLock::PoisonError::display());
    // The last attempt skips recovery, since no further pass would use it.
    if (attempt == COORDINATOR_LOCK_ATTEMPTS) break;
    util::log::warn(SHELL_LOG_TARGET, "Attempting to recover from poisoned mutex...");
    { auto released = std::move(locked.error()).into_inner(); }
    // The poison error carries a guard, which the block above has dropped; otherwise the next lock
    // would be a second one by the thread that already holds it.
    coordinator->clear_poison();
    auto again = coordinator->lock();
    if (!again) {
      util::log::warn(SHELL_LOG_TARGET, "Mutex still poisoned, accessing inner value directly");
      return std::move(again.error()).into_inner();
    }
    // The guard just taken is released at the end of this pass and the next attempt locks anew. If
    // another thread poisons the lock in between, attempt 2 recovers once more, while attempt 3
    // gives up.
    util::log::info(SHELL_LOG_TARGET, "Mutex poison cleared successfully");
  }
  return std::unexpected(fmt::format("Failed to lock coordinator after {} attempts. Please restart the application.",
                                     COORDINATOR_LOCK_ATTEMPTS));
}

}  // namespace corva::shell
