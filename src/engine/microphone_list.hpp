// AudioManager: lists the microphones a user may choose, leaving out virtual input devices
// by name and marking the system's default input device.
#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "platform/audio_backend.hpp"

namespace corva::engine {

struct MicrophoneInfo {
  std::string name;  // as the audio system reports it
  bool is_default = false;
  bool operator==(const MicrophoneInfo&) const = default;
};

enum class MicrophoneMode { OnDemand, AlwaysOn };
std::string_view debug_name(MicrophoneMode mode);

// True when the Unicode lower-case name contains a virtual-device fragment.
bool is_virtual_input_device_name(std::string_view name);

class AudioManager {
 public:
  [[nodiscard]] static core::Result<AudioManager> create(std::shared_ptr<platform::audio::AudioHost> host);
  [[nodiscard]] static core::Result<AudioManager> create();  // the machine's default host

  [[nodiscard]] core::Result<std::vector<MicrophoneInfo>> list_microphones();
  [[nodiscard]] core::Result<> close();
  MicrophoneMode mode() const { return mode_; }

 private:
  explicit AudioManager(std::shared_ptr<platform::audio::AudioHost> host) : host_(std::move(host)) {}

  std::shared_ptr<platform::audio::AudioHost> host_;
  std::shared_ptr<std::mutex> samples_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::deque<float>> samples_buffer_ = std::make_shared<std::deque<float>>();
  MicrophoneMode mode_ = MicrophoneMode::OnDemand;
};

}  // namespace corva::engine
