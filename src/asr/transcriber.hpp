#pragma once
// Greedy full transcription: windows of 30 s, prompt and rolling context, logit filters,
// timestamp rules, temperature fallback, no-speech handling and segments.

#include <expected>
#include <span>
#include <string>

#include "asr/model.hpp"
#include "asr/whisper_state.hpp"

namespace corva::asr {

std::expected<void, std::string> transcribe(const WhisperModel& model, WhisperState& state, const FullParams& params,
                                            std::span<const float> samples);

// Language with the highest logit after [sot] on the first window of `mel` (already in `state`).
std::expected<int, std::string> detect_language(const WhisperModel& model, WhisperState& state,
                                                const MelSpectrogram& mel, int n_threads);

}  // namespace corva::asr
