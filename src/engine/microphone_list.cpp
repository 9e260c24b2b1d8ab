/*
 * Builds the list of selectable microphones from an audio host. Each device must report at least
 * one input configuration and a name that matches no virtual-device fragment; others are skipped
 * without failing the list. The default device is found once beforehand and matched by name.
 * Copies of a manager share the host, the sample buffer and its mutex.
 */
#include "engine/microphone_list.hpp"

#include <array>
#include <optional>

#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::engine {
namespace {

constexpr std::string_view kTarget = "corva::managers::audio";
// Fragments must be lower case, because they are searched for in the lowered name.
constexpr std::array<std::string_view, 5> kVirtualFragments{"virtual", "stereo mix", "wave out", "what u hear",
                                                            "vb-audio"};

// A missing default device or an unreadable name gives nullopt, so the list still appears, with no
// entry marked as default.
std::optional<std::string> default_device_name(platform::audio::AudioHost& host) {
  auto device = host.default_input_device();
  if (!device) return std::nullopt;
  auto name = device->name();
  if (!name) return std::nullopt;
  return *name;
}

}  // namespace

std::string_view debug_name(MicrophoneMode mode) { return mode == MicrophoneMode::OnDemand ? "OnDemand" : "AlwaysOn"; }

bool is_virtual_input_device_name(std::string_view name) {
  const std::string lowered = util::to_lower(name);
  for (const auto fragment : kVirtualFragments) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  return false;
}

core::Result<AudioManager> AudioManager::create(std::shared_ptr<platform::audio::AudioHost> host) {
  util::log::info(kTarget, "AudioManager initialized with host: {}", host->name());
  return AudioManager(std::move(host));
}

core::Result<AudioManager> AudioManager::create() { return create(platform::audio::default_host()); }

core::Result<std::vector<MicrophoneInfo>> AudioManager::list_microphones() {
  util::log::debug(kTarget, "Enumerating audio input devices");
  auto devices = host_->devices();
  if (!devices) return std::unexpected(core::CorvaError::audio("Failed to enumerate devices: " + devices.error()));
  const std::optional<std::string> default_name = default_device_name(*host_);

  std::vector<MicrophoneInfo> microphones;
  for (const auto& device : *devices) {
    auto configs = device->supported_input_configs();
    if (!configs || configs->empty()) continue;
    auto name = device->name();
    if (!name) continue;
    if (is_virtual_input_device_name(*name)) {
      util::log::debug(kTarget, "Filtering out virtual device: {}", *name);
      continue;
    }
    // The match is by name alone, so two devices with the same name are both marked when that name
    // is the default's.
    const bool is_default = default_name && *default_name == *name;
    util::log::debug(kTarget, "Found microphone: {} (default: {})", *name, is_default);
    // The name is moved away here, so the comparison and the log line have to come first.
    microphones.push_back({std::move(*name), is_default});
  }
  // An empty list is reported as an error, so a successful result holds at least one microphone.
  if (microphones.empty()) {
    util::log::error(kTarget, "No physical microphones found");
    return std::unexpected(core::CorvaError::audio("No microphone found"));
  }
  util::log::info(kTarget, "Found {} physical microphone(s)", microphones.size());
  return microphones;
}

core::Result<> AudioManager::close() {
  util::log::info(kTarget, "Closing audio device (mode: {})", debug_name(mode_));
  {
    // The lock covers only the clearing; the buffer may be shared with copies of this manager.
    std::lock_guard lock(*samples_mutex_);
    samples_buffer_->clear();
  }
  util::log::info(kTarget, "Audio device closed");
  return {};
}

}  // namespace corva::engine
