#pragma once
// Control of the mute state of the system's sound output. Each error is the full failure text
// (for example "osascript failed: ..."), ready to become the caller's error message.

#include <expected>
#include <memory>
#include <string>

namespace corva::platform {

class OutputMute {
 public:
  virtual ~OutputMute() = default;

  // Mutes the output and answers whether it was muted before.
  [[nodiscard]] virtual std::expected<bool, std::string> mute_reporting_previous() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_muted(bool muted) = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> is_muted() = 0;
};

// This system's form, a new instance per call; its commands run through the system's process runner.
std::shared_ptr<OutputMute> system_output_mute();

}  // namespace corva::platform
