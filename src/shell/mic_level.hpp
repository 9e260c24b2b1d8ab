#pragma once
// The microphone-level relay: at most one "mic-level" event per 16 ms, five bar heights shaped
// from the level (0.8, 1.1, 1.4, 1.1, 0.8 times the level, each kept within 0 to 1).

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/webview_shell.hpp"
#include "util/clock.hpp"

namespace corva::shell {

inline constexpr std::chrono::milliseconds MIC_LEVEL_INTERVAL{16};

std::array<float, 5> mic_level_bars(float level);

class AudioLevelRelay {
 public:
  // The first level is accepted at once (the last accepted instant starts 17 ms back).
  AudioLevelRelay(std::shared_ptr<platform::WebviewShell> app, std::shared_ptr<const util::Clock> clock);
  void on_level(float level);

 private:
  std::shared_ptr<platform::WebviewShell> app_;
  std::shared_ptr<const util::Clock> clock_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_accepted_;
};

// The function registered with set_audio_level_callback.
std::function<void(float)> audio_level_callback(std::shared_ptr<AudioLevelRelay> relay);

}  // namespace corva::shell
