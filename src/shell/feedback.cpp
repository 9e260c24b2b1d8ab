/*
 * Maps the core's UI state strings to overlay calls, tooltip calls and page events. on_state
 * updates the overlay first and then picks one tooltip or event branch. Feedback that hides itself
 * takes a new ticket number, shows the tooltip and schedules a hide carrying that number; a later
 * state raises the counter, so the old hide finds a mismatch and returns. The copied feedback also
 * keeps an end time in wall-clock milliseconds, which handle_idle reads to decide whether the
 * tooltip may go yet. The counters and the end time are atomics because the system timing runs its
 * hides on other threads.
 */
#include "shell/feedback.hpp"

#include <limits>
#include <thread>

#include "delivery/coordinator.hpp"
#include "shell/app_handle.hpp"
#include "shell/panels.hpp"
#include "util/log.hpp"

namespace corva::shell {
namespace {

// Matches on the prefix, so an error state that on_state has no branch for still takes the overlay
// down.
bool is_error_state(std::string_view state) { return state.size() >= 5 && state.starts_with("error"); }

// Stops at the maximum instead of wrapping; a wrapped sum would be a small number and the hold
// would look long expired.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing against max - b keeps the test itself from overflowing: with b = 500, any a above
  // max - 500 yields max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

FeedbackTiming FeedbackTiming::system() {
  FeedbackTiming timing;
  // The clock belongs to util, so the shared_ptr gets a deleter that does nothing.
  timing.clock = std::shared_ptr<const util::Clock>(&util::system_clock(), [](const util::Clock*) {});
  timing.after = [](std::chrono::milliseconds delay, std::function<void()> work) {
    try {
      // The std::thread constructor throws std::system_error when no thread can be started. The
      // catch below logs that and drops the work, so a missing hide does not break the state
      // callback.
      std::thread([delay, work = std::move(work)] {
        util::thread_sleeper().sleep_for(delay);
        work();
      }).detach();
    } catch (const std::system_error& error) {
      util::log::warn(SHELL_LOG_TARGET, "Failed to start tooltip hide thread: {}", error.what());
    }
  };
  return timing;
}

UiStateFeedback::UiStateFeedback(std::shared_ptr<platform::WebviewShell> app, FeedbackTiming timing)
    : app_(std::move(app)), timing_(std::move(timing)) {}

std::uint64_t UiStateFeedback::now_ms() const {
  const auto since_epoch = timing_.clock->now().time_since_epoch();
  // A time before the epoch counts as 0, since a negative count cast to unsigned would become a
  // huge number.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

void UiStateFeedback::on_state(std::string_view state) {
  util::log::debug(SHELL_LOG_TARGET, "UI state callback received: {}", state);
  // Runs ahead of the branches, and its failures are just logged, so tooltip feedback appears even
  // when the overlay cannot be changed.
  overlay_step(state);
  if (state == "recording" || state == "processing") {
    show_tooltip_for(state);
  } else if (state == "copied") {
    show_copied_feedback_with_auto_hide();
  } else if (state == "idle") {
    handle_idle();
  } else if (state == "error-microphone") {
    show_microphone_error();
  } else if (state == "error-missing-model") {
    show_model_missing();
  } else if (state == "history-updated") {
    // The event carries a null payload; it tells the page that the history changed, not what
    // changed.
    if (auto sent = app_->emit("history-updated", platform::PageJson(nullptr)); !sent)
      util::log::error(SHELL_LOG_TARGET, "Failed to emit history-updated event: {}", sent.error());
  } else {
    util::log::debug(SHELL_LOG_TARGET, "Unknown UI state: {}", state);
  }
}

void UiStateFeedback::overlay_step(std::string_view state) {
  if (state == "recording" || state == "processing" || state == "transcribing") {
    // The overlay is asked for two looks here: "recording" stays as it is, while "processing" and
    // "transcribing" both become "transcribing".
    if (auto shown = call_show_overlay(state == "recording" ? "recording" : "transcribing"); !shown)
      util::log::warn(SHELL_LOG_TARGET, "Failed to show overlay for state '{}': {}. Continuing without overlay.", state,
                      shown.error());
  } else if (state == "idle" || state == "copied" || is_error_state(state)) {
    if (auto hidden = call_hide_overlay(); !hidden)
      util::log::warn(SHELL_LOG_TARGET, "Failed to hide overlay for state '{}': {}. Continuing without overlay.", state,
                      hidden.error());
  }
}

// Feedback without a timed hide: it stays until a later state replaces or hides it. Raising the
// three counters makes pending hides from earlier feedback stale, so they cannot take this tooltip
// down.
void UiStateFeedback::show_tooltip_for(std::string_view state) {
  const auto [x, y] = delivery::coordinator::get_cached_cursor_position();
  copied_ticket_.fetch_add(1);
  // Zero means no hold is active, so an "idle" after this state hides the tooltip at once.
  copied_visible_until_ms_.store(0);
  model_missing_ticket_.fetch_add(1);
  microphone_error_ticket_.fetch_add(1);
  call_show_tooltip(x, y, state);
}

// Shows "copied" and holds it for COPIED_HOLD. For example, at 10000 ms the end time becomes
// 10500; an "idle" at 10020 is suppressed, and the scheduled hide passes its check once the clock
// reads 10500 or later.
void UiStateFeedback::show_copied_feedback_with_auto_hide() {
  model_missing_ticket_.fetch_add(1);
  microphone_error_ticket_.fetch_add(1);
  const auto [x, y] = delivery::coordinator::get_cached_cursor_position();
  util::log::debug(SHELL_LOG_TARGET,
                   "[tooltip-flow] macOS tooltip state: copied -> show tooltip with 500ms hold window");
  const std::uint64_t now = now_ms();
  // fetch_add returns the old value, so adding 1 gives the number now stored, which the hide
  // compares against.
  const std::uint32_t ticket = copied_ticket_.fetch_add(1) + 1;
  copied_visible_until_ms_.store(saturating_add(now, static_cast<std::uint64_t>(COPIED_HOLD.count())));
  call_show_tooltip(x, y, "copied");
  // The captured shared_ptr keeps this object alive until the hide has run. shared_from_this
  // requires the object to be owned by a shared_ptr already.
  timing_.after(COPIED_HIDE_DELAY, [self = shared_from_this(), ticket] { self->hide_after_copied(ticket); });
}

void UiStateFeedback::hide_after_copied(std::uint32_t ticket) {
  if (shutdown_began()) return;
  // A different number means that newer feedback or an accepted "idle" came in between, and the
  // tooltip is no longer this call's to hide.
  if (copied_ticket_.load() != ticket) return;
  const std::uint64_t hold = copied_visible_until_ms_.load();
  // Zero means the hold was already ended elsewhere; an end time still ahead means it has not run
  // out.
  if (hold == 0 || hold > now_ms()) return;
  call_hide_tooltip();
  copied_visible_until_ms_.store(0);
}

void UiStateFeedback::handle_idle() {
  // The error tickets are raised even when the hide below is suppressed, so an older error timer
  // cannot cut the copied feedback short.
  model_missing_ticket_.fetch_add(1);
  microphone_error_ticket_.fetch_add(1);
  // The error and recording paths store 0 here, so this test holds back an "idle" just for copied
  // feedback.
  if (now_ms() < copied_visible_until_ms_.load()) {
    util::log::debug(SHELL_LOG_TARGET,
                     "[tooltip-flow] macOS tooltip state: idle hide suppressed while copied feedback is active");
    return;
  }
  copied_ticket_.fetch_add(1);
  copied_visible_until_ms_.store(0);
  call_hide_tooltip();
}

void UiStateFeedback::show_microphone_error() {
  copied_ticket_.fetch_add(1);
  copied_visible_until_ms_.store(0);
  model_missing_ticket_.fetch_add(1);
  const auto [x, y] = delivery::coordinator::get_cached_cursor_position();
  util::log::debug(SHELL_LOG_TARGET, "[tooltip-flow] macOS tooltip state: error-microphone -> tooltip error feedback");
  // Taken after the other two counters were raised, so of the three timers just this one can still
  // match.
  const std::uint64_t ticket = microphone_error_ticket_.fetch_add(1) + 1;
  call_show_tooltip(x, y, "error-microphone");
  // The ticket is compared when the delay ends, not when the hide is scheduled. If the counter
  // went from 4 to 5 here and a later state made it 6, the hide holding 5 does nothing.
  timing_.after(MICROPHONE_ERROR_HIDE_DELAY, [self = shared_from_this(), ticket] {
    if (!shutdown_began() && self->microphone_error_ticket_.load() == ticket) call_hide_tooltip();
  });
}

// Reports the missing model twice: as a page notification, whose send result is ignored, and as a
// tooltip with its own ticket and a longer delay than the microphone error.
void UiStateFeedback::show_model_missing() {
  platform::PageJson notification;
  notification["level"] = "error";
  notification["message"] = "Whisper model not found. Please download it in Settings.";
  notification["title"] = "Model Missing";
  (void)app_->emit("notification", notification);
  copied_ticket_.fetch_add(1);
  copied_visible_until_ms_.store(0);
  microphone_error_ticket_.fetch_add(1);
  const auto [x, y] = delivery::coordinator::get_cached_cursor_position();
  util::log::debug(SHELL_LOG_TARGET,
                   "[tooltip-flow] macOS tooltip state: error-missing-model -> tooltip error feedback");
  const std::uint64_t ticket = model_missing_ticket_.fetch_add(1) + 1;
  call_show_tooltip(x, y, "error-missing-model");
  timing_.after(MODEL_MISSING_HIDE_DELAY, [self = shared_from_this(), ticket] {
    if (!shutdown_began() && self->model_missing_ticket_.load() == ticket) call_hide_tooltip();
  });
}

// The returned function shares ownership of the feedback object, which also meets the
// shared_from_this requirement of the timed hides.
std::function<void(std::string_view)> ui_state_callback(std::shared_ptr<UiStateFeedback> feedback) {
  return [feedback = std::move(feedback)](std::string_view state) { feedback->on_state(state); };
}

}  // namespace corva::shell
