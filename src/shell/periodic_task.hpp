#pragma once
// A task that runs `work` every period on a thread of its own until it is stopped, sleeping
// through the given sleeper. With an InterruptibleSleeper, stopping wakes the sleep at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "util/clock.hpp"

namespace corva::shell {

// Sleeps on a condition variable; `interrupt` ends the current and every later sleep.
class InterruptibleSleeper final : public util::Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds duration) override;
  void interrupt();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool interrupted_ = false;
};

class PeriodicTask {
 public:
  PeriodicTask(std::shared_ptr<util::Sleeper> sleeper, std::chrono::nanoseconds period, std::function<void()> work);
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

  // No run of `work` starts afterwards; waits for the thread.
  void stop();

 private:
  std::shared_ptr<util::Sleeper> sleeper_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

}  // namespace corva::shell
