#pragma once
// Injectable time: a Clock (wall and steady time) and a Sleeper, with real forms and manual
// forms for tests (a ManualClock moved by hand, a FakeSleeper that advances it instead of
// sleeping). Every polling or waiting loop takes these instead of calling the system.

#include <chrono>
#include <mutex>
#include <vector>

namespace corva::util {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds duration) override;
};

// Process-wide real forms.
Clock& system_clock();
Sleeper& thread_sleeper();

// A clock that moves only when told; wall and steady time advance together. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                           std::chrono::seconds(1'700'000'000)});
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  void advance(std::chrono::nanoseconds duration);
  void set_now(std::chrono::system_clock::time_point time);  // wall time only

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_;
};

// Records each requested sleep and advances the clock by it, returning at once.
class FakeSleeper final : public Sleeper {
 public:
  explicit FakeSleeper(ManualClock& clock) : clock_(&clock) {}
  void sleep_for(std::chrono::nanoseconds duration) override;
  std::vector<std::chrono::nanoseconds> sleeps() const;
  std::chrono::nanoseconds total_slept() const;

 private:
  ManualClock* clock_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace corva::util
