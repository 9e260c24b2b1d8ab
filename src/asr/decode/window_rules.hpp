#pragma once
// The per-window rules of greedy decoding: stopping, scoring and cutting the tokens into segments.

#include <vector>

#include "asr/speech_engine.hpp"
#include "asr/model/vocabulary.hpp"
#include "asr/whisper_state.hpp"

namespace corva::asr {

constexpr int kChunkFrames = 3000;  // 30 s in 10 ms frames
constexpr int kMinFrames = 10;
constexpr int kEntropyWindow = 32;

struct WindowContext {
  const Vocabulary* vocab;
  const FullParams* params;
  int seek;
  int seek_end;
  int n_max;
};

// Records the picked token of step i and applies the stop rules.
void apply_stop_rules(const WindowContext& w, int i, const TokenData& token, DecoderRun& run);

// Truncates to result_len and scores by the mean log probability; repetitive output fails.
void score_run(const FullParams& params, DecoderRun& run);

// Appends the segments of the best decoder's tokens of the window at `seek`.
void emit_segments(const Vocabulary& vocab, const FullParams& params, int seek, const DecoderRun& best,
                   float no_speech_prob, std::vector<Segment>& out);

}  // namespace corva::asr
