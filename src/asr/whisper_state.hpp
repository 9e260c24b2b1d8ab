#pragma once
// Working memory and results of one transcription state.

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "asr/decode/decoder.hpp"
#include "asr/encode/encoder.hpp"
#include "asr/speech_engine.hpp"
#include "asr/thread_pool.hpp"

namespace corva::asr {

// One sampled token with its probabilities.
struct TokenData {
  Token id = 0;
  Token tid = 0;  // most probable timestamp
  float p = 0, plog = 0, pt = 0, ptsum = 0;
};

// One decoder of a temperature attempt.
struct DecoderRun {
  std::vector<TokenData> tokens;
  int result_len = 0;
  int seek_delta = 0;
  bool has_ts = false;
  bool failed = false;
  bool completed = false;
  double sum_logprobs = 0;
  double avg_logprobs = 0;
  double entropy = 0;
  std::vector<float> logits, logprobs, probs;  // the filtered row for the next pick
  KvCache cache;
};

// The large buffers of a state and its threads.
struct StateWorkspace {
  EncoderBuffers encoder;
  CrossKv cross;
  DecoderBuffers decoder;
  std::vector<float> logits;
  std::vector<DecoderRun> runs;
  std::unique_ptr<ThreadPool> pool;
};

// A context's spare workspace: a finished state gives its buffers and threads back, and the next state
// starts with them allocated, touched and sized, so only the first state (the warm-up) pays for them.
class WorkspaceStock {
 public:
  // The spare workspace, or an empty one when another state holds it.
  StateWorkspace take();
  void give(StateWorkspace workspace);

 private:
  std::mutex mutex_;
  std::unique_ptr<StateWorkspace> spare_;
};

class WhisperState final : public SpeechState {
 public:
  WhisperState();
  // Starts with the stock's spare workspace and gives its own back when it ends.
  explicit WhisperState(std::shared_ptr<WorkspaceStock> stock);
  ~WhisperState() override;
  WhisperState(const WhisperState&) = delete;
  WhisperState& operator=(const WhisperState&) = delete;

  int n_segments() const override { return static_cast<int>(segments.size()); }
  std::string segment_text(int i) const override { return segments.at(static_cast<std::size_t>(i)).text; }
  const Segment& segment(int i) const override { return segments.at(static_cast<std::size_t>(i)); }
  int language_id() const override { return lang_id; }
  StageTimings stage_timings() const override { return timings; }

  ThreadPool& pool(int n_threads);

  std::vector<Segment> segments;
  int lang_id = -1;
  StageTimings timings;
  std::vector<Token> prompt_past;  // rolling context
  EncoderBuffers encoder;
  CrossKv cross;
  int encoded_seek = -1;  // window held in `cross`, -1 when none
  int encoded_ctx = 0;
  DecoderBuffers decoder;
  std::vector<float> logits;  // raw rows of the last decode
  std::vector<DecoderRun> runs;
  std::vector<std::mt19937> rngs;  // decoder j is seeded j when first used

 private:
  std::unique_ptr<ThreadPool> pool_;
  std::shared_ptr<WorkspaceStock> stock_;
};

}  // namespace corva::asr
