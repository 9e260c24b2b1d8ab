#pragma once
// A sim webview shell stored as the application handle, a manual clock, the hide timers held
// until the test runs them, and a log capture. Every process-wide slot of the shell is reset.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/audio_callback.hpp"
#include "core/ui_callback.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "shell/app_handle.hpp"
#include "shell/exit_rule.hpp"
#include "shell/feedback.hpp"
#include "shell/windows.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace corva::shell::testing {

// The delayed hides, kept until the test runs them.
class HeldTimers {
 public:
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  HeldTimers() = default;
  HeldTimers(const HeldTimers&) = delete;
  HeldTimers& operator=(const HeldTimers&) = delete;
  // The held work keeps its feedback object, which keeps the scheduler: let both go.
  ~HeldTimers() {
    std::vector<Timer> dropped;
    std::lock_guard lock(shared_->mutex);
    dropped.swap(shared_->timers);
  }
  std::function<void(std::chrono::milliseconds, std::function<void()>)> scheduler() {
    return [shared = shared_](std::chrono::milliseconds delay, std::function<void()> work) {
      std::lock_guard lock(shared->mutex);
      shared->timers.push_back({delay, std::move(work)});
    };
  }
  std::vector<std::chrono::milliseconds> delays() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& t : shared_->timers) out.push_back(t.delay);
    return out;
  }
  // Runs and forgets timer `index` (in order of scheduling).
  void fire(std::size_t index) {
    std::function<void()> work;
    {
      std::lock_guard lock(shared_->mutex);
      work = shared_->timers.at(index).work;
    }
    work();
  }
  std::size_t size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->timers.size();
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<Timer> timers;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// A sleeper whose sleeps return only when the test lets them.
class GatedSleeper final : public util::Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(duration);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return permits_ > 0 || opened_; });
    if (permits_ > 0) --permits_;
    --waiting_;
  }
  // Lets `count` sleeps return.
  void release(int count = 1) {
    std::lock_guard lock(mutex_);
    permits_ += count;
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }
  // Waits until `count` sleeps have begun in total.
  void wait_for_sleeps(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleeps_.size() >= count; });
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::nanoseconds> sleeps_;
  int permits_ = 0;
  int waiting_ = 0;
  bool opened_ = false;
};

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    util::log::set_max_level(util::log::Level::Debug);
    APP_HANDLE().store(shell);
    reset_shutdown_for_tests();
    reset_allow_exit_for_tests();
    reset_onboarding_window_for_tests();
  }
  ~ShellTest() override {
    APP_HANDLE().reset_for_tests();
    reset_shutdown_for_tests();
    reset_allow_exit_for_tests();
    reset_onboarding_window_for_tests();
    core::ui_callback::reset_for_tests();
    core::audio_callback::reset_for_tests();
    util::log::set_max_level(util::log::Level::Info);
  }

  void create_panels() {
    platform::WindowConfig overlay;
    overlay.label = "overlay";
    overlay.visible = false;
    ASSERT_TRUE(shell->create_window(overlay).has_value());
    platform::WindowConfig tooltip;
    tooltip.label = "tooltip";
    tooltip.visible = false;
    ASSERT_TRUE(shell->create_window(tooltip).has_value());
  }

  FeedbackTiming timing() { return FeedbackTiming{clock, timers.scheduler()}; }

  std::shared_ptr<platform::sim::SimWebviewShell> shell = std::make_shared<platform::sim::SimWebviewShell>();
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  HeldTimers timers;
  util::log::CaptureSink logs;
};

}  // namespace corva::shell::testing
