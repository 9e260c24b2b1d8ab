#pragma once
// Log-mel spectrogram of 16 kHz audio, normalised over the whole input.

#include <span>
#include <vector>

#include "asr/thread_pool.hpp"

namespace corva::asr {

constexpr int kSampleRate = 16000;
constexpr int kFftSize = 400;
constexpr int kHopLength = 160;
constexpr int kChunkSamples = 30 * kSampleRate;

struct MelSpectrogram {
  int n_mel = 0;
  int n_len = 0;            // frames, including 30 s of padding frames
  int n_len_org = 0;        // frames of the audio itself
  std::vector<float> data;  // band-major: data[m * n_len + frame]

  float at(int band, int frame) const { return data[static_cast<std::size_t>(band) * n_len + frame]; }
};

// `filters` holds n_mel × (1 + kFftSize / 2) weights, row-major.
MelSpectrogram log_mel_spectrogram(std::span<const float> samples, std::span<const float> filters, int n_mel,
                                   ThreadPool& pool);

}  // namespace corva::asr
