#include "engine/microphone_list.hpp"

#include <array>
#include <optional>

#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::engine {
namespace {

constexpr std::string_view kTarget = "corva::managers::audio";
constexpr std::array<std::string_view, 5> kVirtualFragments{"virtual", "stereo mix", "wave out", "what u hear",
                                                            "vb-audio"};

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

errors::Result<AudioManager> AudioManager::create(std::shared_ptr<platform::audio::AudioHost> host) {
  log::info(kTarget, "AudioManager initialized with host: {}", host->name());
  return AudioManager(std::move(host));
}

errors::Result<AudioManager> AudioManager::create() { return create(platform::audio::default_host()); }

errors::Result<std::vector<MicrophoneInfo>> AudioManager::list_microphones() {
  log::debug(kTarget, "Enumerating audio input devices");
  auto devices = host_->devices();
  if (!devices) return std::unexpected(errors::CorvaError::audio("Failed to enumerate devices: " + devices.error()));
  const std::optional<std::string> default_name = default_device_name(*host_);

  std::vector<MicrophoneInfo> microphones;
  for (const auto& device : *devices) {
    auto configs = device->supported_input_configs();
    if (!configs || configs->empty()) continue;
    auto name = device->name();
    if (!name) continue;
    if (is_virtual_input_device_name(*name)) {
      log::debug(kTarget, "Filtering out virtual device: {}", *name);
      continue;
    }
    const bool is_default = default_name && *default_name == *name;
    log::debug(kTarget, "Found microphone: {} (default: {})", *name, is_default);
    microphones.push_back({std::move(*name), is_default});
  }
  if (microphones.empty()) {
    log::error(kTarget, "No physical microphones found");
    return std::unexpected(errors::CorvaError::audio("No microphone found"));
  }
  log::info(kTarget, "Found {} physical microphone(s)", microphones.size());
  return microphones;
}

errors::Result<> AudioManager::close() {
  log::info(kTarget, "Closing audio device (mode: {})", debug_name(mode_));
  {
    std::lock_guard lock(*samples_mutex_);
    samples_buffer_->clear();
  }
  log::info(kTarget, "Audio device closed");
  return {};
}

}  // namespace corva::engine
