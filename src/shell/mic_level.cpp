/*
 * Turns microphone levels into five bar heights, highest in the middle, and sends them to the
 * pages at a limited rate. Levels that arrive too soon after the last accepted one are dropped,
 * not queued.
 */
#include "shell/mic_level.hpp"

#include <cmath>

#include "util/numeric.hpp"

namespace corva::shell {
namespace {

float clamp_bar(float value) { return std::fmax(std::fmin(value, 1.0f), 0.0f); }

}  // namespace

// A level of 0.8 gives 0.64, 0.88, 1 (1.12 clamped), 0.88 and 0.64.
std::array<float, 5> mic_level_bars(float level) {
  return {clamp_bar(0.8f * level), clamp_bar(1.1f * level), clamp_bar(1.4f * level), clamp_bar(1.1f * level),
          clamp_bar(0.8f * level)};
}

AudioLevelRelay::AudioLevelRelay(std::shared_ptr<platform::WebviewShell> app, std::shared_ptr<const util::Clock> clock)
    : app_(std::move(app)),
      clock_(std::move(clock)),
      last_accepted_(clock_->steady_now() - std::chrono::milliseconds(17)) {}

void AudioLevelRelay::on_level(float level) {
  {
    // The lock covers only the time check, so the event is sent without holding it.
    std::lock_guard lock(mutex_);
    const auto now = clock_->steady_now();
    if (now - last_accepted_ < MIC_LEVEL_INTERVAL) return;
    last_accepted_ = now;
  }
  platform::PageJson bars = platform::PageJson::array();
  for (float bar : mic_level_bars(level)) bars.push_back(util::f32_to_f64_shortest(bar));
  (void)app_->emit("mic-level", bars);
}

std::function<void(float)> audio_level_callback(std::shared_ptr<AudioLevelRelay> relay) {
  return [relay = std::move(relay)](float level) { relay->on_level(level); };
}

}  // namespace corva::shell
