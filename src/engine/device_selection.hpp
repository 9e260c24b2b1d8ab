// The choices taken before a capture stream opens: which input device, which stream
// configuration, and whether the device looks like a loopback device that must not cause
// the system output to be muted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/errors.hpp"
#include "platform/audio_backend.hpp"

namespace corva::engine {

namespace audio = platform::audio;

// The selected device by name (exact match first, then Unicode lower case), or the default
// input device when no name is selected. Never falls back from a selected name to the default.
[[nodiscard]] std::expected<audio::DevicePtr, core::error::PlatformError> resolve_input_device(
    audio::AudioHost& host, const std::optional<std::string>& selected_microphone);

struct CaptureConfigChoice {
  audio::StreamConfig config;
  std::string_view reason;  // "native-16k", "preferred-native" or "default-native"
};

// Rank used to prefer a sample format: F32 3, I16 2, U16 1, others 0.
int sample_format_rank(audio::SampleFormat format);

// Asks the host for what a recording start needs (the selected microphone's device list, or the
// default device) and its formats, so a host that keeps them answers the next start at once.
void warm_up_capture_probes(audio::AudioHost& host, const std::optional<std::string>& selected_microphone);

CaptureConfigChoice choose_capture_stream_config(const audio::AudioDevice& device,
                                                 const audio::StreamConfig& default_config);

bool should_skip_system_mute_for_input_device(const std::optional<std::string>& device_name);

// Error callback of capture streams: logs the error and changes nothing.
void on_capture_stream_error(std::string_view error);

}  // namespace corva::engine
