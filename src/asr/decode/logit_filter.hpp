#pragma once
// The filters applied to a decoder's logits before each pick, and the probabilities they give.

#include <vector>

#include "asr/model/model.hpp"
#include "asr/whisper_state.hpp"

namespace corva::asr {

struct FilterContext {
  const Vocabulary* vocab = nullptr;
  float temperature = 0;
  bool no_timestamps = false;
  bool suppress_blank = true;
  int max_tokens = 0;
  bool single_segment = false;
  int max_initial_timestamp = 0;  // beg + this is the last timestamp allowed first
  Token space_token = -1;         // " ", or -1 when the vocabulary lacks it
  std::vector<Token> non_speech;  // suppressed when not empty
};

// The non-speech token ids that exist in the vocabulary.
std::vector<Token> non_speech_tokens(const Vocabulary& vocab);

// Filters `raw` for decoder `run` into run.logits, run.logprobs and run.probs; the row's long passes run
// on `pool` when one is given.
void filter_logits(const FilterContext& ctx, const float* raw, DecoderRun& run, ThreadPool* pool = nullptr);

// The index of the first largest value of `row`, or 0 when it is empty; the scan runs on `pool` when given.
std::size_t first_argmax(const std::vector<float>& row, ThreadPool* pool = nullptr);

}  // namespace corva::asr
