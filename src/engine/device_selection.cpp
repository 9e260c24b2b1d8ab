/*
 * Picks the input device and the stream configuration for a capture, working on what the audio
 * host reports at that moment. A selected name is matched against the devices whose names can be
 * read; without one the host's default device is used. The configuration is then chosen from the
 * ranges the device supports, with the caller's default as the last resort. Failed queries are
 * logged, and only resolve_input_device passes an error on to its caller.
 */
#include "engine/device_selection.hpp"

#include <array>
#include <tuple>
#include <utility>
#include <vector>

#include "util/ascii_case.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::engine {
namespace {

constexpr std::string_view kHelpersTarget = "corva::core::audio_service::helpers";
constexpr std::string_view kServiceTarget = "corva::core::audio_service";

// Must stay in lower case, since they are searched for in a lowercased device name.
constexpr std::array<std::string_view, 12> kLoopbackFragments{
    "system-wide", "systemwide",    "loopback",   "background music", "blackhole",    "soundflower",
    "vb-audio",    "virtual cable", "stereo mix", "what u hear",      "wave out mix", "realphones"};

std::expected<audio::DevicePtr, core::error::PlatformError> default_device(audio::AudioHost& host) {
  auto device = host.default_input_device();
  if (!device) return std::unexpected(core::error::PlatformError::Audio("No input device available"));
  // An unreadable name costs only the log text; the device is still returned.
  if (auto name = device->name()) {
    util::log::info(kHelpersTarget, "AudioService: Using default microphone '{}'", *name);
  } else {
    util::log::warn(kHelpersTarget, "AudioService: Using default microphone but failed to read its name: {}",
                    name.error());
  }
  return device;
}

// A failed enumeration yields an empty list, so a selected microphone is then reported as not
// available. Devices with unreadable names are left out because they could not be matched.
std::vector<std::pair<std::string, audio::DevicePtr>> named_input_devices(audio::AudioHost& host) {
  std::vector<std::pair<std::string, audio::DevicePtr>> candidates;
  auto devices = audio::input_devices(host);
  if (!devices) {
    util::log::warn(kHelpersTarget,
                    "AudioService: Failed to enumerate input devices while resolving selected microphone: {}",
                    devices.error());
    return candidates;
  }
  for (auto& device : *devices) {
    if (auto name = device->name()) {
      candidates.emplace_back(std::move(*name), device);
    } else {
      util::log::debug(kHelpersTarget, "AudioService: Skipping input device with unreadable name: {}", name.error());
    }
  }
  return candidates;
}

// A range of 8000 to 96000 gives 48000, one of 8000 to 44100 gives 44100, and one of 8000 to 16000
// holds neither and gives its maximum, 16000.
std::uint32_t preferred_rate(const audio::SupportedInputConfigRange& range) {
  for (const std::uint32_t rate : {48000u, 44100u}) {
    if (range.min_sample_rate <= rate && rate <= range.max_sample_rate) return rate;
  }
  return range.max_sample_rate;
}

}  // namespace

// A name that is blank after trimming counts as no selection.
std::expected<audio::DevicePtr, core::error::PlatformError> resolve_input_device(
    audio::AudioHost& host, const std::optional<std::string>& selected_microphone) {
  if (!selected_microphone || util::trim(*selected_microphone).empty()) return default_device(host);
  const std::string target(util::trim(*selected_microphone));
  // The pointers found and found_name below refer into this list, so it must stay alive and
  // unchanged until the return copies the device pointer.
  const auto candidates = named_input_devices(host);
  const audio::DevicePtr* found = nullptr;
  const std::string* found_name = nullptr;
  // All names are tried exactly before case is ignored, so that with devices "Mic" and "mic" each
  // can still be selected. Among equal names the first listed wins.
  for (const auto& [name, device] : candidates) {
    if (name == target) {
      found = &device;
      found_name = &name;
      break;
    }
  }
  if (found == nullptr) {
    const std::string lowered_target = util::to_lower(target);
    for (const auto& [name, device] : candidates) {
      if (util::to_lower(name) == lowered_target) {
        found = &device;
        found_name = &name;
        break;
      }
    }
  }
  if (found == nullptr) {
    util::log::warn(kHelpersTarget,
                    "AudioService: Selected microphone '{}' was not found; refusing fallback to default input device.",
                    target);
    return std::unexpected(
        core::error::PlatformError::Audio(fmt::format("Selected microphone '{}' is not available", target)));
  }
  util::log::info(kHelpersTarget, "AudioService: Using selected microphone '{}'", *found_name);
  return *found;
}

// The answers are discarded; the queries themselves are the purpose. With a selected name every
// device with a readable name is probed, not just the selected one, and failures are ignored.
void warm_up_capture_probes(audio::AudioHost& host, const std::optional<std::string>& selected_microphone) {
  std::vector<audio::DevicePtr> devices;
  if (selected_microphone && !util::trim(*selected_microphone).empty()) {
    for (auto& [name, device] : named_input_devices(host)) devices.push_back(device);
  } else if (auto device = host.default_input_device()) {
    devices.push_back(std::move(device));
  }
  for (const auto& device : devices) {
    (void)device->default_input_config();
    (void)device->supported_input_configs();
  }
}

int sample_format_rank(audio::SampleFormat format) {
  switch (format) {
    case audio::SampleFormat::F32: return 3;
    case audio::SampleFormat::I16: return 2;
    case audio::SampleFormat::U16: return 1;
    default: return 0;
  }
}

// A 16 kHz configuration wins over any other, whatever its sample format or channel count; the
// reason string records which of the three outcomes was taken.
CaptureConfigChoice choose_capture_stream_config(const audio::AudioDevice& device,
                                                 const audio::StreamConfig& default_config) {
  auto ranges = device.supported_input_configs();
  if (!ranges) {
    util::log::debug(kHelpersTarget, "AudioService: failed to enumerate supported input configs: {}", ranges.error());
    return {default_config, "default-native"};
  }
  std::optional<audio::StreamConfig> native_16k;
  std::optional<audio::StreamConfig> best;
  // Tuples compare from left to right: format first, then rate, then channels. F32 at 44100 Hz
  // mono therefore beats I16 at 48000 Hz stereo.
  const auto key = [](const audio::StreamConfig& c) {
    return std::make_tuple(sample_format_rank(c.sample_format), c.sample_rate, c.channels);
  };
  for (const auto& range : *ranges) {
    // The first range that covers 16000 Hz is kept; later ones are not compared with it.
    if (!native_16k && range.min_sample_rate <= 16000 && 16000 <= range.max_sample_rate) {
      native_16k = audio::with_sample_rate(range, 16000);
    }
    const audio::StreamConfig candidate = audio::with_sample_rate(range, preferred_rate(range));
    // The strict comparison keeps the earlier of two equal candidates.
    if (!best || key(candidate) > key(*best)) best = candidate;
  }
  if (native_16k) return {*native_16k, "native-16k"};
  if (best) return {*best, "preferred-native"};
  return {default_config, "default-native"};
}

// Looks for a known fragment anywhere in the trimmed, lowercased name, so " Stereo Mix (Line) "
// matches "stereo mix". A missing or blank name gives false, which leaves muting in force.
bool should_skip_system_mute_for_input_device(const std::optional<std::string>& device_name) {
  if (!device_name) return false;
  const std::string folded = util::ascii_lowercase(util::trim(*device_name));
  if (folded.empty()) return false;
  for (const auto fragment : kLoopbackFragments) {
    if (folded.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void on_capture_stream_error(std::string_view error) {
  util::log::warn(kServiceTarget, "AudioService: audio stream error: {}", error);
}

}  // namespace corva::engine
