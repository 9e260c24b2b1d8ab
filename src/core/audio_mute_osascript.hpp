#pragma once
// The macOS sound output through `osascript` and AppleScript's volume commands.

#include <span>
#include <string>
#include <string_view>

#include "platform/output_mute.hpp"
#include "util/process.hpp"

namespace corva::core::audio_mute {

inline constexpr std::string_view MUTE_SCRIPT_READ_PREVIOUS = "set prevMuted to output muted of (get volume settings)";
inline constexpr std::string_view MUTE_SCRIPT_SET_PREFIX = "set volume output muted ";
inline constexpr std::string_view MUTE_SCRIPT_RETURN_PREVIOUS = "return prevMuted";
inline constexpr std::string_view MUTE_SCRIPT_QUERY = "output muted of (get volume settings)";

// A script's output means muted exactly when, trimmed of white space, it equals "true" in any
// ASCII letter case (invalid UTF-8 replaced first).
bool script_output_means_muted(std::string_view output);

class OsascriptOutputMute final : public platform::OutputMute {
 public:
  explicit OsascriptOutputMute(util::ProcessRunner& runner) : runner_(&runner) {}

  [[nodiscard]] std::expected<bool, std::string> mute_reporting_previous() override;
  [[nodiscard]] std::expected<void, std::string> set_muted(bool muted) override;
  [[nodiscard]] std::expected<bool, std::string> is_muted() override;

 private:
  util::ProcessRunner* runner_;
};

}  // namespace corva::core::audio_mute
