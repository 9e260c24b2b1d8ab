/*
 * Turns audio samples into a band-major log-mel matrix. The signal is copied into a padded buffer
 * so that frame i is centred on sample i·160; each frame is then windowed, transformed through one
 * shared FFTW plan and weighted by each mel filter. Frames are computed in parallel, and each
 * writes its own column. Clamping and scaling come last because they need the maximum over all
 * frames.
 */
#include "asr/encode/mel.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corva::asr {
namespace {

constexpr int kBins = kFftSize / 2 + 1;
constexpr int kPad = kFftSize / 2;

// FFTW plans are made once; executing a plan on other buffers is thread-safe.
fftwf_plan fft_plan() {
  static std::once_flag once;
  static fftwf_plan plan = nullptr;
  std::call_once(once, [] {
    float* in = fftwf_alloc_real(kFftSize);
    fftwf_complex* out = fftwf_alloc_complex(kBins);
    // FFTW_UNALIGNED lets the plan run on the stack arrays of log_mel_spectrogram, whose alignment
    // may differ from these buffers. FFTW_ESTIMATE plans without timing trial runs.
    plan = fftwf_plan_dft_r2c_1d(kFftSize, in, out, FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_free(in);
    fftwf_free(out);
  });
  return plan;
}

std::vector<float> hann_window() {
  std::vector<float> w(kFftSize);
  for (int i = 0; i < kFftSize; ++i) {
    // Dividing by kFftSize rather than kFftSize - 1 gives the periodic window: w[0] is 0 and
    // w[200] is 1.
    w[static_cast<std::size_t>(i)] =
        0.5f * (1.0f - std::cos(2.0f * static_cast<float>(M_PI) * static_cast<float>(i) / kFftSize));
  }
  return w;
}

// 200 reflected samples, the signal, then zeros for 30 s and the right half window.
std::vector<float> padded_signal(std::span<const float> x) {
  const std::size_t n = x.size();
  std::vector<float> padded(kPad + n + kChunkSamples + kPad, 0.0f);
  for (std::size_t i = 0; i < n; ++i) padded[kPad + i] = x[i];
  // An empty signal needs its own case, since n - 1 would wrap around. With n = 3, x[1] and x[2]
  // land at 199 and 198; x[0] is not repeated.
  const std::size_t reflect = std::min<std::size_t>(kPad, n > 0 ? n - 1 : 0);
  for (std::size_t k = 0; k < reflect; ++k) padded[kPad - 1 - k] = x[1 + k];
  return padded;
}

}  // namespace

MelSpectrogram log_mel_spectrogram(std::span<const float> samples, std::span<const float> filters, int n_mel,
                                   ThreadPool& pool) {
  const int n_samples = static_cast<int>(samples.size());
  MelSpectrogram mel;
  mel.n_mel = n_mel;
  mel.n_len = (n_samples + kChunkSamples) / kHopLength;
  mel.n_len_org = 1 + (n_samples - kPad) / kHopLength;
  mel.data.assign(static_cast<std::size_t>(n_mel) * static_cast<std::size_t>(mel.n_len), -10.0f);

  const std::vector<float> window = hann_window();
  const std::vector<float> padded = padded_signal(samples);
  const fftwf_plan plan = fft_plan();
  // Frames starting at or past the end of the signal see only zeros: their value stays log10(1e-10).
  const int n_signal_frames = std::min(mel.n_len, (kPad + n_samples + kHopLength - 1) / kHopLength);

  pool.parallel_for(
      n_signal_frames,
      [&](std::int64_t begin, std::int64_t end) {
        float frame[kFftSize];
        fftwf_complex spectrum[kBins];
        float power[kBins];
        for (std::int64_t i = begin; i < end; ++i) {
          const float* src = padded.data() + i * kHopLength;
          for (int k = 0; k < kFftSize; ++k) frame[k] = src[k] * window[static_cast<std::size_t>(k)];
          fftwf_execute_dft_r2c(plan, frame, spectrum);
          for (int k = 0; k < kBins; ++k) power[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
          for (int m = 0; m < n_mel; ++m) {
            const float* f = filters.data() + static_cast<std::size_t>(m) * kBins;
            double energy = 0.0;
            for (int k = 0; k < kBins; ++k) energy += static_cast<double>(f[k] * power[k]);
            // The lower bound keeps log10 away from zero, so a silent band gives -10, the same
            // value as the untouched padding frames.
            mel.data[static_cast<std::size_t>(m) * mel.n_len + static_cast<std::size_t>(i)] =
                static_cast<float>(std::log10(std::max(energy, 1e-10)));
          }
        }
      },
      4);

  float mmax = -1e20f;
  for (float v : mel.data) mmax = std::max(mmax, v);
  const float floor = mmax - 8.0f;
  // Keeps the top 8 decades: a maximum of 0 maps to 1 and the floor of -8 to -1.
  for (float& v : mel.data) v = (std::max(v, floor) + 4.0f) / 4.0f;
  return mel;
}

}  // namespace corva::asr
