/*
 * Runs work on a dedicated thread that sleeps first and works after, while stop sets a flag, wakes
 * an interruptible sleeper and joins.
 */
#include "shell/periodic_task.hpp"

namespace corva::shell {

void InterruptibleSleeper::sleep_for(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate makes a spurious wake-up go back to sleep, and returns at once if interrupt came
  // first.
  wake_.wait_for(lock, duration, [&] { return interrupted_; });
}

void InterruptibleSleeper::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  wake_.notify_all();
}

PeriodicTask::PeriodicTask(std::shared_ptr<util::Sleeper> sleeper, std::chrono::nanoseconds period,
                           std::function<void()> work)
    : sleeper_(std::move(sleeper)) {
  thread_ = std::thread([this, period, work = std::move(work)] {
    while (!stopped_.load()) {
      sleeper_->sleep_for(period);
      // Checked again because stop may have been called during the sleep.
      if (stopped_.load()) break;
      work();
    }
  });
}

PeriodicTask::~PeriodicTask() { stop(); }

void PeriodicTask::stop() {
  stopped_.store(true);
  if (auto interruptible = std::dynamic_pointer_cast<InterruptibleSleeper>(sleeper_)) interruptible->interrupt();
  // A stop called from work itself skips the join, as a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace corva::shell
