// Time from a recording start to the first captured sample on this machine's sound server, over
// 20 starts, through the same steps as the audio service: resolve the device (the default, or the
// microphone named by --microphone), choose the capture format, build and play the stream.
// Compares a fresh PortAudio host per start with the process-wide host after the service's warm-up.
// A low-latency playback into the null sink stands for a live microphone (an idle null sink's
// monitor only delivers every two seconds).
//
//   bench/engine_audio/recording_start [--microphone NAME]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/device_selection.hpp"
#include "platform/linux/portaudio_audio.hpp"

namespace {

namespace audio = corva::platform::audio;
using Clock = std::chrono::steady_clock;

struct FirstSample {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Clock::time_point> at;
};

std::optional<double> start_to_first_sample_ms(audio::AudioHost& host, const std::optional<std::string>& microphone) {
  const auto begin = Clock::now();
  auto device = corva::engine::resolve_input_device(host, microphone);
  if (!device) return std::nullopt;
  auto default_config = (*device)->default_input_config();
  if (!default_config) return std::nullopt;
  const auto choice = corva::engine::choose_capture_stream_config(**device, *default_config);
  FirstSample first;
  auto stream = (*device)->build_input_stream_f32(
      choice.config,
      [&first](std::span<const float> block) {
        if (block.empty()) return;
        std::lock_guard lock(first.mutex);
        if (!first.at) first.at = Clock::now();
        first.arrived.notify_all();
      },
      nullptr);
  if (!stream || !(*stream)->play()) return std::nullopt;
  std::unique_lock lock(first.mutex);
  if (!first.arrived.wait_for(lock, std::chrono::seconds(10), [&] { return first.at.has_value(); }))
    return std::nullopt;
  const double ms = std::chrono::duration<double, std::milli>(*first.at - begin).count();
  lock.unlock();
  stream->reset();
  return ms;
}

void report(const char* label, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-34s no start reached a sample\n", label);
    return;
  }
  std::sort(times.begin(), times.end());
  const auto rank = [&](double p) {
    return times[std::min(times.size() - 1, std::size_t(p * times.size() + 0.999) - 1)];
  };
  std::printf("%-34s n=%zu first=%.1f ms  p50=%.1f ms  p95=%.1f ms  max=%.1f ms\n", label, times.size(), times.front(),
              rank(0.50), rank(0.95), times.back());
}

template <class HostFor>
std::vector<double> run(int starts, const std::optional<std::string>& microphone, HostFor host_for, double& first) {
  std::vector<double> times;
  for (int i = 0; i < starts; ++i) {
    auto host = host_for();
    if (auto ms = start_to_first_sample_ms(*host, microphone)) {
      if (i == 0) first = *ms;
      times.push_back(*ms);
    }
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> microphone;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--microphone") == 0) microphone = argv[i + 1];
  }
  constexpr int kStarts = 20;
  double first = 0;
  auto fresh = run(
      kStarts, microphone, [] { return audio::make_portaudio_host(); }, first);
  report("fresh PortAudio host per start:", fresh);

  // What the audio service does when it starts: initialise the process-wide host and probe.
  const auto warm_begin = Clock::now();
  corva::engine::warm_up_capture_probes(*audio::default_host(), microphone);
  std::printf("service warm-up (initialise and probe, off the hotkey path): %.1f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - warm_begin).count());
  auto kept = run(
      kStarts, microphone, [] { return audio::default_host(); }, first);
  report("process-wide host, kept probes:", kept);
  return kept.size() == kStarts ? 0 : 1;
}
