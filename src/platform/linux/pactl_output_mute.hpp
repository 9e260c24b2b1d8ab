#pragma once
// The default sound output (sink) of a PulseAudio or PipeWire desktop, through `pactl`.

#include <string_view>

#include "platform/output_mute.hpp"
#include "util/process.hpp"

namespace corva::platform::linux_desktop {

// `pactl get-sink-mute` output means muted exactly when, trimmed, it is "Mute: yes" (the command
// runs with the C locale so the words are not translated).
bool pactl_output_means_muted(std::string_view output);

class PactlOutputMute final : public OutputMute {
 public:
  explicit PactlOutputMute(util::ProcessRunner& runner) : runner_(&runner) {}

  [[nodiscard]] std::expected<bool, std::string> mute_reporting_previous() override;
  [[nodiscard]] std::expected<void, std::string> set_muted(bool muted) override;
  [[nodiscard]] std::expected<bool, std::string> is_muted() override;

 private:
  util::ProcessRunner* runner_;
};

}  // namespace corva::platform::linux_desktop
