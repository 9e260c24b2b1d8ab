// A thread spawner for tests that counts its threads, so a fixture can wait for every
// detached worker to finish before its members go away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/transcription.hpp"

namespace corva::engine::fakes {

class TrackedThreads {
 public:
  ThreadSpawner spawner() {
    return [state = state_](std::function<void()> body) -> std::expected<void, std::string> {
      {
        std::lock_guard lock(state->mutex);
        ++state->running;
      }
      std::thread([state, body = std::move(body)] {
        body();
        std::lock_guard lock(state->mutex);
        --state->running;
        state->changed.notify_all();
      }).detach();
      return {};
    };
  }

  // Waits until every thread started through `spawner()` has ended.
  bool wait_all(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace corva::engine::fakes
