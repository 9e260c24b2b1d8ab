/*
 * Reads and sets the mute state of the default sound output by running pactl and comparing its
 * answer as text. The class methods all go through run_pactl, and a failed command comes back as
 * its error text.
 */
#include "platform/linux/pactl_output_mute.hpp"

#include "platform/output_command.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::platform::linux_desktop {
namespace {

// pactl resolves this name at each run, so a command acts on whichever sink is the default at that
// moment.
constexpr std::string_view DEFAULT_SINK = "@DEFAULT_SINK@";

std::expected<std::string, std::string> run_pactl(util::ProcessRunner& runner, std::vector<std::string> args) {
  // `env` pins the locale of pactl's answers; no shell is involved.
  std::vector<std::string> argv{"LC_ALL=C", "pactl"};
  // The arguments to env become, for example, LC_ALL=C pactl get-sink-mute @DEFAULT_SINK@.
  argv.insert(argv.end(), args.begin(), args.end());
  return run_output_command(runner, "pactl", "env", std::move(argv));
}

}  // namespace

// "Mute: yes\n" gives true; "Mute: no" and any unexpected answer give false.
bool pactl_output_means_muted(std::string_view output) { return util::trim(util::utf8_lossy(output)) == "Mute: yes"; }

std::expected<bool, std::string> PactlOutputMute::is_muted() {
  auto output = run_pactl(*runner_, {"get-sink-mute", std::string(DEFAULT_SINK)});
  if (!output) return std::unexpected(std::move(output.error()));
  return pactl_output_means_muted(*output);
}

std::expected<void, std::string> PactlOutputMute::set_muted(bool muted) {
  auto output = run_pactl(*runner_, {"set-sink-mute", std::string(DEFAULT_SINK), muted ? "1" : "0"});
  if (!output) return std::unexpected(std::move(output.error()));
  return {};
}

// The state must be read before muting, or the answer would be true each time. If reading fails,
// the sink is left as it was.
std::expected<bool, std::string> PactlOutputMute::mute_reporting_previous() {
  auto previous = is_muted();
  if (!previous) return previous;
  if (auto muted = set_muted(true); !muted) return std::unexpected(std::move(muted.error()));
  return *previous;
}

}  // namespace corva::platform::linux_desktop

namespace corva::platform {

std::shared_ptr<OutputMute> system_output_mute() {
  return std::make_shared<linux_desktop::PactlOutputMute>(util::system_process_runner());
}

}  // namespace corva::platform
