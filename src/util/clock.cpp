/*
 * Gives waiting code one shared real clock and sleeper, plus a manual pair for tests in which time
 * passes without waiting. A fake sleep records its duration and then moves the linked manual
 * clock, so code polling for a deadline sees time go by. The manual clock and the fake sleeper
 * each guard their state with a mutex of their own.
 */
#include "util/clock.hpp"

#include <thread>

namespace corva::util {

void ThreadSleeper::sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Sleeper& thread_sleeper() {
  static ThreadSleeper sleeper;
  return sleeper;
}

// Steady time starts one hour past its epoch, so subtracting up to an hour from it does not go
// below zero.
ManualClock::ManualClock(std::chrono::system_clock::time_point start)
    : wall_(start), steady_(std::chrono::steady_clock::time_point{std::chrono::hours(1)}) {}

std::chrono::system_clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point ManualClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
}

void ManualClock::set_now(std::chrono::system_clock::time_point time) {
  std::lock_guard lock(mutex_);
  wall_ = time;
}

void FakeSleeper::sleep_for(std::chrono::nanoseconds duration) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }
  // Runs after the sleeper's own lock is released, so the two mutexes are not held together.
  clock_->advance(duration);
}

std::vector<std::chrono::nanoseconds> FakeSleeper::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

std::chrono::nanoseconds FakeSleeper::total_slept() const {
  std::lock_guard lock(mutex_);
  std::chrono::nanoseconds total{0};
  for (auto d : sleeps_) total += d;
  return total;
}

}  // namespace corva::util
