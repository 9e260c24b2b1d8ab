#pragma once
// Test doubles of the three desktop-shell hooks that the core calls: the UI-state handler, the
// microphone-level handler and the cancel-shortcut handler. Each recorder installs itself in
// the process-wide slot on construction (emptying it first) and empties it again when it goes.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/audio_callback.hpp"
#include "core/cancel_flag.hpp"
#include "core/event_bus.hpp"
#include "core/ui_callback.hpp"

namespace corva::test {

// Records every UI state with the thread that reported it.
class UiStateRecorder {
 public:
  struct Entry {
    std::string state;
    std::thread::id thread;
  };

  UiStateRecorder() : log_(std::make_shared<Log>()) {
    core::ui_callback::reset_for_tests();
    core::ui_callback::set_ui_state_callback([log = log_](std::string_view state) {
      std::lock_guard lock(log->mutex);
      log->entries.push_back({std::string(state), std::this_thread::get_id()});
    });
  }
  ~UiStateRecorder() { core::ui_callback::reset_for_tests(); }
  UiStateRecorder(const UiStateRecorder&) = delete;
  UiStateRecorder& operator=(const UiStateRecorder&) = delete;

  std::vector<std::string> states() const {
    std::lock_guard lock(log_->mutex);
    std::vector<std::string> out;
    for (const auto& e : log_->entries) out.push_back(e.state);
    return out;
  }
  std::vector<Entry> entries() const {
    std::lock_guard lock(log_->mutex);
    return log_->entries;
  }
  std::size_t count(std::string_view state) const {
    std::lock_guard lock(log_->mutex);
    return static_cast<std::size_t>(
        std::count_if(log_->entries.begin(), log_->entries.end(), [&](const Entry& e) { return e.state == state; }));
  }
  void clear() {
    std::lock_guard lock(log_->mutex);
    log_->entries.clear();
  }

 private:
  struct Log {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
  };
  std::shared_ptr<Log> log_;
};

// Records every level the core delivers; also resets the level sessions and the published level.
class AudioLevelRecorder {
 public:
  AudioLevelRecorder() : log_(std::make_shared<Log>()) {
    core::audio_callback::reset_for_tests();
    core::audio_callback::set_audio_level_callback([log = log_](float level) {
      std::lock_guard lock(log->mutex);
      log->levels.push_back(level);
    });
  }
  ~AudioLevelRecorder() { core::audio_callback::reset_for_tests(); }
  AudioLevelRecorder(const AudioLevelRecorder&) = delete;
  AudioLevelRecorder& operator=(const AudioLevelRecorder&) = delete;

  std::vector<float> levels() const {
    std::lock_guard lock(log_->mutex);
    return log_->levels;
  }

 private:
  struct Log {
    mutable std::mutex mutex;
    std::vector<float> levels;
  };
  std::shared_ptr<Log> log_;
};

// The shell's cancel-shortcut handler: raises the cancel flag first, then records the
// "recording-cancelled" page event, then sends RecordingCancelled on the bus.
class CancelShortcutDouble {
 public:
  explicit CancelShortcutDouble(std::shared_ptr<core::EventBus> bus) : bus_(std::move(bus)) {}

  void press() {
    core::cancel_flag::cancel_flag()->store(true, std::memory_order_seq_cst);
    {
      std::lock_guard lock(mutex_);
      page_events_.emplace_back("recording-cancelled");
    }
    if (bus_) (void)bus_->send(core::AppEvent::RecordingCancelled{});
  }

  std::vector<std::string> page_events() const {
    std::lock_guard lock(mutex_);
    return page_events_;
  }

 private:
  std::shared_ptr<core::EventBus> bus_;
  mutable std::mutex mutex_;
  std::vector<std::string> page_events_;
};

}  // namespace corva::test
