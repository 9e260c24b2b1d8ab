#pragma once
// Greedy full transcription: windows of 30 s, prompt and rolling context, logit filters,
// timestamp rules, temperature fallback, no-speech handling and segments.

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "asr/model/model.hpp"
#include "asr/whisper_state.hpp"

namespace corva::asr {

// One raw logits row of a decoder, about to be filtered for its next pick. Tests steer decoding
// through it; `sot_row` (the row no_speech_prob is read from) is set only on the prompt's row of decoder 0.
struct RawLogits {
  int seek = 0;
  float temperature = 0;
  int decoder = 0;
  std::span<const Token> prompt;
  std::span<const TokenData> tokens;  // picked so far by this decoder
  std::span<float> row;
  std::span<float> sot_row;
};
using LogitsHook = std::function<void(const RawLogits&)>;

[[nodiscard]] std::expected<void, std::string> transcribe(const WhisperModel& model, WhisperState& state,
                                                          const FullParams& params, std::span<const float> samples,
                                                          const LogitsHook& steer = {});

// Language with the highest logit after [sot] on the first window of `mel` (already in `state`).
[[nodiscard]] std::expected<int, std::string> detect_language(const WhisperModel& model, WhisperState& state,
                                                              const MelSpectrogram& mel, int n_threads);

}  // namespace corva::asr
