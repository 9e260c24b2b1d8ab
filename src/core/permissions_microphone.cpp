// Microphone authorisation: status, check, and the request with its prompt and status polling.

#include <memory>

#include "core/permissions.hpp"
#include "util/channel.hpp"
#include "util/log.hpp"

namespace corva::core::permissions {
namespace {

// Given for a refusal found before the prompt, a refusal given in the prompt, and a refusal seen
// while waiting for the status to settle, so callers get one wording for the three.
constexpr std::string_view DENIED_TEXT = "Microphone permission is denied. Please enable it in macOS settings.";

// Not determined and unknown codes are not refusals: the request goes on to prompt for them.
bool is_refused(int status) {
  return status == platform::kMicrophoneRestricted || status == platform::kMicrophoneDenied;
}

// Timeout means no answer came before the deadline; Closed means the sending side went away
// without giving one.
enum class AnswerError { Timeout, Closed };

// Waits for the prompt's answer until the deadline of the injected clock.
std::expected<bool, AnswerError> wait_for_answer(util::Receiver<bool>& answers, const PermissionsPlatform& platform) {
  // The deadline is fixed once, before the loop, so repeated polls cannot stretch the wait.
  const auto deadline = platform.clock->steady_now() + MICROPHONE_ANSWER_TIMEOUT;
  while (true) {
    // The channel is read before the clock, so an answer already queued is taken even when the
    // deadline has passed.
    auto answer = answers.try_recv();
    if (answer) return *answer;
    if (answer.error() == util::TryRecvError::Disconnected) return std::unexpected(AnswerError::Closed);
    const auto now = platform.clock->steady_now();
    if (now >= deadline) return std::unexpected(AnswerError::Timeout);
    // The sleep is cut to the time left: with 30 ms left and a 100 ms interval it lasts 30 ms. The
    // difference is above zero here because the line before returned otherwise.
    platform.sleeper->sleep_for(std::min<std::chrono::nanoseconds>(MICROPHONE_ANSWER_POLL_INTERVAL, deadline - now));
  }
}

// After a granted prompt: waits for the status to read authorised.
std::expected<void, CorvaError> wait_for_status_to_apply(const PermissionsPlatform& platform) {
  const auto deadline = platform.clock->steady_now() + MICROPHONE_APPLY_TIMEOUT;
  while (true) {
    // At the deadline the status is read one last time, so a grant that arrived during the final
    // sleep still succeeds.
    if (platform.clock->steady_now() >= deadline) {
      if (check_microphone_permission(platform)) {
        util::log::info(LOG_TARGET, "Microphone permission granted after delayed status refresh");
        return {};
      }
      return std::unexpected(CorvaError::audio(
          "Timed out waiting for macOS to apply microphone permission. Try Recheck or open Microphone settings."));
    }
    const auto status = microphone_authorization_status(platform);
    // A refusal ends the wait at once. A missing status, not determined or an unknown code keeps
    // polling until the deadline.
    if (status && is_refused(*status)) return std::unexpected(CorvaError::audio(DENIED_TEXT));
    // An empty optional compares unequal to the code, so a missing status needs no test of its own
    // here.
    if (status == platform::kMicrophoneAuthorized) {
      util::log::info(LOG_TARGET, "Microphone permission granted after system prompt");
      return {};
    }
    platform.sleeper->sleep_for(MICROPHONE_POLL_INTERVAL);
  }
}

}  // namespace

// Empty means the capture class is absent, which no status code can express; the request turns
// that case into a platform error.
std::optional<int> microphone_authorization_status(const PermissionsPlatform& platform) {
  if (!platform.microphone->capture_device_available()) {
    util::log::warn(LOG_TARGET, "AVCaptureDevice class not available, treating microphone permission as missing");
    return std::nullopt;
  }
  return platform.microphone->authorization_status();
}

bool check_microphone_permission(const PermissionsPlatform& platform) {
  const auto status = microphone_authorization_status(platform);
  if (!status) return false;
  switch (*status) {
    case platform::kMicrophoneAuthorized:
      util::log::debug(LOG_TARGET, "Microphone authorization status: authorized");
      return true;
    case platform::kMicrophoneNotDetermined:
      util::log::warn(LOG_TARGET, "Microphone authorization status: not determined");
      return false;
    case platform::kMicrophoneRestricted:
      util::log::warn(LOG_TARGET, "Microphone authorization status: restricted");
      return false;
    case platform::kMicrophoneDenied:
      util::log::warn(LOG_TARGET, "Microphone authorization status: denied");
      return false;
    // The status is a plain integer from the system, so a code outside the four known ones can
    // arrive; it counts as not granted.
    default:
      util::log::warn(LOG_TARGET, "Microphone authorization status: unknown code {}, treating as missing", *status);
      return false;
  }
}

// Blocks the calling thread while it waits. Success is reported only once the status itself reads
// authorised, not on the prompt's answer alone.
std::expected<void, CorvaError> request_microphone_permission(const PermissionsPlatform& platform) {
  if (check_microphone_permission(platform)) {
    util::log::info(LOG_TARGET, "Microphone permission already granted");
    return {};
  }
  // The check above gives only yes or no, so the status is read again to tell a refusal from a
  // status that can still be prompted for.
  const auto status = microphone_authorization_status(platform);
  if (status && is_refused(*status)) return std::unexpected(CorvaError::audio(DENIED_TEXT));
  // A missing status passes the refusal test above and ends here, as a platform error instead of
  // an audio one.
  if (!platform.microphone->capture_device_available())
    return std::unexpected(
        CorvaError::platform("AVCaptureDevice class is unavailable while requesting microphone permission"));
  if (!platform.microphone->can_request_access())
    return std::unexpected(CorvaError::platform("AVCaptureDevice request API is unavailable on this macOS runtime"));

  auto [sender, receiver] = util::channel<bool>();
  // The handler owns its sender: a late answer after the waiter has gone is dropped by `send`.
  platform.microphone->request_access([sender = std::move(sender)](bool granted) { (void)sender.send(granted); });

  const auto answer = wait_for_answer(receiver, platform);
  if (!answer) {
    if (answer.error() == AnswerError::Timeout)
      return std::unexpected(CorvaError::audio("Timed out waiting for microphone permission response from macOS"));
    return std::unexpected(
        CorvaError::audio(fmt::format("Failed to receive microphone permission response from macOS: {}",
                                      util::display(util::RecvTimeoutError::Disconnected))));
  }
  if (!*answer) return std::unexpected(CorvaError::audio(DENIED_TEXT));
  return wait_for_status_to_apply(platform);
}

}  // namespace corva::core::permissions
