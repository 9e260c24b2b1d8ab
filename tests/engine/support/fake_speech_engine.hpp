// A scripted speech engine for tests: fixed segment texts, scripted failures, gates that hold
// a load or an inference until the test opens them, and counters of what happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asr/speech_engine.hpp"

namespace corva::engine::fakes {

// A one-shot gate: `wait` blocks until `open`.
class Gate {
 public:
  void open();
  void wait();
  bool entered() const;  // someone reached `wait`
  bool wait_entered(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool open_ = false;
  bool entered_ = false;
};

struct FakeScript {
  std::vector<std::string> segments{" Hello", " world."};
  std::optional<std::string> load_error;
  std::optional<std::string> state_error;
  std::optional<std::string> full_error;
  int tokens_per_word = 1;          // tokenize: this many tokens per ", "-separated word
  bool echo_sample_count = false;   // one segment " samples=N" instead of `segments`
  asr::StageTimings stage_timings;  // what a state reports after a run
};

struct FakeStats {
  int loads = 0;
  std::vector<std::string> load_paths;
  std::vector<asr::ContextParams> load_params;
  int live_contexts = 0;
  int full_calls = 0;
  int full_running = 0;
  int max_full_running = 0;
  std::vector<asr::FullParams> full_params;
  std::vector<std::size_t> full_sample_counts;
  std::vector<std::string> tokenized_texts;
};

class FakeSpeechEngine final : public asr::SpeechEngine {
 public:
  FakeSpeechEngine();

  [[nodiscard]] std::expected<std::shared_ptr<asr::SpeechContext>, std::string> load(
      const std::string& path, const asr::ContextParams& params) const override;

  void set_script(FakeScript script);
  FakeScript script() const;
  // The next load (or inference) waits on the gate; gates are used in the order added.
  std::shared_ptr<Gate> hold_next_load();
  std::shared_ptr<Gate> hold_next_full();

  FakeStats stats() const;
  // Waits until `done(stats)` holds; false when `limit` passed first.
  bool wait_until(const std::function<bool(const FakeStats&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace corva::engine::fakes
