// Per-recording costs of the capture path: the capture callback on 10 ms stereo blocks, the
// resampler from 48 kHz and the silence gate over one minute of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/audio_callback.hpp"
#include "engine/capture.hpp"
#include "engine/resampler.hpp"
#include "engine/silence_gate.hpp"

namespace {

// The phase advances 0.0576 radians per sample, so the pitch depends on the rate the caller
// assumes: about 440 Hz at 48 kHz and 147 Hz at 16 kHz. Samples stay within -0.3 and 0.3.
std::vector<float> tone(std::size_t n) {
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = 0.3f * static_cast<float>(std::sin(0.0576 * double(i)));
  return samples;
}

void BM_CaptureStereoBlock(benchmark::State& state) {
  namespace levels = corva::core::audio_callback;
  // The level session is opened before the capture state that receives it and closed after the
  // last block.
  const auto session = levels::begin_audio_level_session();
  corva::engine::CaptureState capture(std::make_shared<corva::engine::CaptureBuffer>(),
                                      std::make_shared<corva::engine::CaptureRate>(), session, 2, 48000);
  const auto block = tone(960);  // 10 ms of stereo at 48 kHz
  for (auto _ : state) capture.on_block(std::span<const float>(block));
  // Items are frames, not samples: 960 interleaved samples over 2 channels are 480 frames per
  // block.
  state.SetItemsProcessed(state.iterations() * 480);
  levels::end_audio_level_session();
}
BENCHMARK(BM_CaptureStereoBlock);

void BM_ResampleMinuteFrom48k(benchmark::State& state) {
  const auto input = tone(48000 * 60);
  for (auto _ : state) benchmark::DoNotOptimize(corva::engine::resample_to_16k(input, 48000));
  // Items are input samples, 2,880,000 per pass, so the rate does not depend on the length of the
  // output.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_ResampleMinuteFrom48k)->Unit(benchmark::kMillisecond);

void BM_SilenceGateMinute(benchmark::State& state) {
  // The gate gets audio at 16 kHz, the rate the resampler produces, so a minute is 960,000 samples
  // here.
  const auto input = tone(16000 * 60);
  for (auto _ : state) benchmark::DoNotOptimize(corva::engine::apply_silence_gate(input, 28.0f));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_SilenceGateMinute)->Unit(benchmark::kMillisecond);

}  // namespace
