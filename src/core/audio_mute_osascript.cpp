/*
 * Controls the output mute by running osascript with script lines passed as -e arguments. The
 * answers come back as text, which script_output_means_muted turns into a bool, and a failed run
 * is passed on as its error text.
 */
#include "core/audio_mute_osascript.hpp"

#include <fmt/format.h>

#include "platform/output_command.hpp"
#include "util/ascii_case.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::core::audio_mute {
namespace {

std::expected<std::string, std::string> run_script(util::ProcessRunner& runner, std::vector<std::string> args) {
  return platform::run_output_command(runner, "osascript", "osascript", std::move(args));
}

std::string set_muted_line(bool muted) { return fmt::format("{}{}", MUTE_SCRIPT_SET_PREFIX, muted ? "true" : "false"); }

using util::equals_ignoring_ascii_case;

}  // namespace

bool script_output_means_muted(std::string_view output) {
  const std::string text = util::utf8_lossy(output);
  // The trim removes the newline that osascript prints after a result, so "true\n" means muted.
  // Any other text, such as "missing value", means not muted.
  return equals_ignoring_ascii_case(util::trim(text), "true");
}

std::expected<bool, std::string> OsascriptOutputMute::mute_reporting_previous() {
  // The three -e arguments form one script: read the old state, mute, return the old state. The
  // read must come first, or the script would report its own mute. One run also saves starting a
  // second process between reading and muting.
  auto output = run_script(*runner_, {"-e", std::string(MUTE_SCRIPT_READ_PREVIOUS), "-e", set_muted_line(true), "-e",
                                      std::string(MUTE_SCRIPT_RETURN_PREVIOUS)});
  if (!output) return std::unexpected(std::move(output.error()));
  return script_output_means_muted(*output);
}

std::expected<void, std::string> OsascriptOutputMute::set_muted(bool muted) {
  auto output = run_script(*runner_, {"-e", set_muted_line(muted)});
  if (!output) return std::unexpected(std::move(output.error()));
  return {};
}

std::expected<bool, std::string> OsascriptOutputMute::is_muted() {
  auto output = run_script(*runner_, {"-e", std::string(MUTE_SCRIPT_QUERY)});
  if (!output) return std::unexpected(std::move(output.error()));
  return script_output_means_muted(*output);
}

}  // namespace corva::core::audio_mute
