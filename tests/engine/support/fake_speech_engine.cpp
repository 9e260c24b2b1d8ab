/*
 * Plays a speech engine from a script and records the calls made to it. The engine and its
 * contexts share one Shared block through shared_ptr, so a context can outlive the engine. Calls
 * change the counters under its mutex and then notify, which wakes wait_until. A gate must be
 * queued before the call it is to hold; load and full take the front one and block on it without
 * holding that mutex. The outcome is read from the script after the gate opens, so a test can
 * still change it while a call is held.
 */
#include "engine/support/fake_speech_engine.hpp"

#include <algorithm>

namespace corva::engine::fakes {

// Nothing closes the gate again, so a wait that comes after this returns at once.
void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  entered_ = true;
  // Wakes wait_entered, which shares this condition variable with the waiters for open_.
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

bool Gate::entered() const {
  std::lock_guard lock(mutex_);
  return entered_;
}

// True at once if someone has already arrived, even if they have since left; false when the limit
// passes first.
bool Gate::wait_entered(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return entered_; });
}

// The one mutex guards the script, the counters and both gate queues.
struct FakeSpeechEngine::Shared {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  FakeScript script;
  FakeStats stats;
  std::deque<std::shared_ptr<Gate>> load_gates;
  std::deque<std::shared_ptr<Gate>> full_gates;

  // The callback runs with the mutex held and must not call anything that locks it again, such as
  // script() or stats().
  template <class Change>
  void update(Change&& change) {
    {
      std::lock_guard lock(mutex);
      change(stats);
    }
    changed.notify_all();
  }

  // Takes a gate off the queue, so it holds one call only; nullptr means no waiting. Callers wait
  // after the lock is released, or set_script and stats would block until the gate opened.
  std::shared_ptr<Gate> next_gate(std::deque<std::shared_ptr<Gate>>& gates) {
    std::lock_guard lock(mutex);
    if (gates.empty()) return nullptr;
    auto gate = gates.front();
    gates.pop_front();
    return gate;
  }
};

namespace {

class FakeState final : public asr::SpeechState {
 public:
  int n_segments() const override { return static_cast<int>(segments_.size()); }
  std::string segment_text(int i) const override { return segments_.at(static_cast<std::size_t>(i)).text; }
  const asr::Segment& segment(int i) const override { return segments_.at(static_cast<std::size_t>(i)); }
  // Stays -1 until the first successful run.
  int language_id() const override { return ran_ ? 0 : -1; }
  asr::StageTimings stage_timings() const override { return timings_; }

  // Replaces the results of an earlier run. A failing full does not get here, so the state then
  // keeps what it had.
  void fill(const std::vector<std::string>& texts, const asr::StageTimings& timings) {
    segments_.clear();
    for (const auto& text : texts) segments_.push_back(asr::Segment{0, 0, text, {}, 0.0f});
    timings_ = timings;
    ran_ = true;
  }

 private:
  std::vector<asr::Segment> segments_;
  asr::StageTimings timings_;
  bool ran_ = false;
};

class FakeContext final : public asr::SpeechContext {
 public:
  explicit FakeContext(std::shared_ptr<FakeSpeechEngine::Shared> shared) : shared_(std::move(shared)) {
    shared_->update([](FakeStats& stats) { ++stats.live_contexts; });
  }
  ~FakeContext() override {
    shared_->update([](FakeStats& stats) { --stats.live_contexts; });
  }

  const asr::ModelInfo& info() const override { return info_; }

  // Counts commas plus one, so even an empty text is one word. "a, b, c" with 2 tokens per word
  // gives 6 tokens, 1000 to 1005; with a limit of 5 it returns -6 and leaves out empty. The text
  // is recorded either way.
  int tokenize(std::string_view text, int n_max_tokens, std::vector<asr::Token>& out) const override {
    const int per_word = script().tokens_per_word;
    const int words = static_cast<int>(std::count(text.begin(), text.end(), ',')) + 1;
    const int count = words * per_word;
    shared_->update([&](FakeStats& stats) { stats.tokenized_texts.emplace_back(text); });
    out.clear();
    if (count > n_max_tokens) return -count;
    for (int i = 0; i < count; ++i) out.push_back(1000 + i);
    return count;
  }

  std::string token_text(asr::Token) const override { return {}; }

  std::expected<std::unique_ptr<asr::SpeechState>, std::string> init_state() const override {
    if (auto error = script().state_error) return std::unexpected(*error);
    return std::make_unique<FakeState>();
  }

  std::expected<void, std::string> full(asr::SpeechState& state, const asr::FullParams& params,
                                        std::span<const float> samples) const override {
    // Recorded before the gate, so a test can see a held inference in the counters. The maximum
    // keeps the highest number of calls that overlapped.
    shared_->update([&](FakeStats& stats) {
      ++stats.full_calls;
      ++stats.full_running;
      stats.max_full_running = std::max(stats.max_full_running, stats.full_running);
      stats.full_params.push_back(params);
      stats.full_sample_counts.push_back(samples.size());
    });
    if (auto gate = shared_->next_gate(shared_->full_gates)) gate->wait();
    // One copy serves the error, the echo flag and the segments, so a concurrent set_script cannot
    // mix two scripts in one run.
    const FakeScript current = script();
    // Comes before the error return so that a failed run is not left counted as running.
    shared_->update([](FakeStats& stats) { --stats.full_running; });
    if (current.full_error) return std::unexpected(*current.full_error);
    if (current.echo_sample_count) {
      // The cast is unchecked: the state must come from init_state of this fake.
      static_cast<FakeState&>(state).fill({" samples=" + std::to_string(samples.size())}, current.stage_timings);
    } else {
      static_cast<FakeState&>(state).fill(current.segments, current.stage_timings);
    }
    return {};
  }

 private:
  FakeScript script() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->script;
  }

  std::shared_ptr<FakeSpeechEngine::Shared> shared_;
  asr::ModelInfo info_;
};

}  // namespace

FakeSpeechEngine::FakeSpeechEngine() : shared_(std::make_shared<Shared>()) {}

std::expected<std::shared_ptr<asr::SpeechContext>, std::string> FakeSpeechEngine::load(
    const std::string& path, const asr::ContextParams& params) const {
  // Unlike full, a held load is not counted yet, so a test has to watch for it with the gate's
  // wait_entered.
  if (auto gate = shared_->next_gate(shared_->load_gates)) gate->wait();
  std::optional<std::string> error;
  shared_->update([&](FakeStats& stats) {
    ++stats.loads;
    stats.load_paths.push_back(path);
    stats.load_params.push_back(params);
    // Read directly because script() would lock the mutex a second time.
    error = shared_->script.load_error;
  });
  if (error) return std::unexpected(*error);
  return std::make_shared<FakeContext>(shared_);
}

void FakeSpeechEngine::set_script(FakeScript script) {
  std::lock_guard lock(shared_->mutex);
  shared_->script = std::move(script);
}

FakeScript FakeSpeechEngine::script() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->script;
}

// The queue and the test share the gate, so the test can still open it after a load has taken it
// off the queue.
std::shared_ptr<Gate> FakeSpeechEngine::hold_next_load() {
  auto gate = std::make_shared<Gate>();
  std::lock_guard lock(shared_->mutex);
  shared_->load_gates.push_back(gate);
  return gate;
}

std::shared_ptr<Gate> FakeSpeechEngine::hold_next_full() {
  auto gate = std::make_shared<Gate>();
  std::lock_guard lock(shared_->mutex);
  shared_->full_gates.push_back(gate);
  return gate;
}

FakeStats FakeSpeechEngine::stats() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->stats;
}

// The predicate is tested before any waiting and runs with the mutex held, so it must use only the
// stats it is given and not call back into the engine.
bool FakeSpeechEngine::wait_until(const std::function<bool(const FakeStats&)>& done,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  return shared_->changed.wait_for(lock, limit, [&] { return done(shared_->stats); });
}

}  // namespace corva::engine::fakes
