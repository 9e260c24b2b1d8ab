/*
 * Turns shortcut events into start, stop and cancel events for the pages and the event bus. The
 * press handler takes a snapshot of the recording mode and the two activity flags, then hands it
 * to the press, release or toggle rule. Presses and releases share a PressState, which separates
 * key repeat from a new press and survives from one call to the next. The cancel handler needs no
 * such state: it sets the global cancel flag and then announces the cancellation.
 */
#include "shell/hotkey_handlers.hpp"

#include <chrono>
#include <string_view>

#include "core/cancel_flag.hpp"
#include "core/settings.hpp"
#include "shell/hotkey_environment.hpp"
#include "util/log.hpp"

namespace corva::shell::hotkey {
namespace {

using core::RecordingMode;

// How soon after the last press event another one, with no release between them, still counts as a
// repeat. Toggle mode uses the shorter window, push-to-talk the longer one.
constexpr std::uint64_t kToggleRepeatWindowMs = 400;
constexpr std::uint64_t kPushToTalkRepeatWindowMs = 2000;

std::string_view flag_text(bool value) { return value ? "true" : "false"; }

std::uint64_t now_ms(const util::Clock& clock) {
  const auto since_epoch = clock.now().time_since_epoch();
  // A clock before the epoch gives 0, as a negative count would turn into a huge unsigned value.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

const util::Clock& clock_of(const HandlerCaptures& captures) {
  return captures.clock ? *captures.clock : util::system_clock();
}

// The page event first (its failure is ignored), then the bus event.
void send_hotkey(const HandlerCaptures& captures, core::HotkeyEvent event) {
  const bool start = event == core::HotkeyEvent::Start;
  (void)captures.app->emit("hotkey-pressed", start ? "start" : "stop");
  if (auto sent = captures.event_bus->send(core::AppEvent::Hotkey{event}); !sent)
    util::log::error(kLogTarget, "Failed to emit HotkeyEvent::{} to EventBus: {}", start ? "Start" : "Stop",
                     sent.error());
}

// Filters key repeat, then applies the mode. In toggle mode, a press at 1000 ms followed by events
// at 1030 and 1060 without a release gives gaps of 30 ms, and both are ignored. If the release was
// lost and the next press comes at 1560, the gap of 500 is past the 400 ms window and it counts as
// new.
void on_press(const HandlerCaptures& captures, PressState& press, RecordingMode mode, bool recording, bool processing) {
  const std::uint64_t now = now_ms(clock_of(captures));
  // Setting the flag and reading its old value in one atomic step leaves no gap in which another
  // call could change it.
  const bool was_down = press.key_down.exchange(true, std::memory_order_acq_rel);
  // The time is stored for ignored repeats too, so the window runs from the latest event and a key
  // held for long stays filtered.
  const std::uint64_t previous = press.last_press_ms.exchange(now, std::memory_order_acq_rel);
  // A clock that was set back gives 0 instead of wrapping, which counts as a repeat while the key
  // is down.
  const std::uint64_t elapsed = now > previous ? now - previous : 0;
  const std::uint64_t window = mode == RecordingMode::Toggle ? kToggleRepeatWindowMs : kPushToTalkRepeatWindowMs;
  if (was_down && elapsed < window) {
    util::log::info(kLogTarget, "Global Shortcut PRESSED ignored (repeat while held, {}ms)", elapsed);
    return;
  }
  if (was_down)
    util::log::warn(kLogTarget, "Global Shortcut PRESSED recovered stale key-down state after {}ms", elapsed);

  util::log::info(kLogTarget, "Global Shortcut PRESSED");
  // Push-to-talk starts on the press and leaves stopping to on_release, so a press during
  // recording does nothing.
  if (mode == RecordingMode::PushToTalk) {
    if (processing) {
      util::log::info(kLogTarget, "Push-to-talk: press ignored while processing is active");
    } else if (recording) {
      util::log::info(kLogTarget, "Push-to-talk: press ignored, already recording");
    } else {
      send_hotkey(captures, core::HotkeyEvent::Start);
    }
    return;
  }
  // Recording is tested before processing, so when both flags are set the press still stops the
  // recording.
  if (recording) {
    util::log::info(kLogTarget, "Toggle mode: stopping recording on second press");
    send_hotkey(captures, core::HotkeyEvent::Stop);
  } else if (processing) {
    util::log::info(kLogTarget, "Toggle mode: press ignored while processing is active");
  } else {
    send_hotkey(captures, core::HotkeyEvent::Start);
  }
}

void on_release(const HandlerCaptures& captures, PressState& press, RecordingMode mode, bool recording) {
  // Clears the flag in either mode, which lets the next press through however soon it comes. A
  // release without a known press is logged and still handled.
  if (!press.key_down.exchange(false, std::memory_order_acq_rel))
    util::log::debug(kLogTarget, "Global Shortcut RELEASED received while key-down flag was false");
  util::log::info(kLogTarget, "Global Shortcut RELEASED");
  if (mode == RecordingMode::Toggle) {
    util::log::info(kLogTarget, "Toggle mode: ignoring release event");
    return;
  }
  if (!recording)
    util::log::info(kLogTarget,
                    "Push-to-talk: release arrived before recording flag update; emitting Stop to preserve ordering");
  // Sent even when the recording flag is still false: on a quick tap the release can arrive before
  // the Start has taken effect, and dropping the Stop would leave the recording running.
  send_hotkey(captures, core::HotkeyEvent::Stop);
}

// A whole press from a desktop that reports no release (a command-line action): starts when
// idle, stops while recording, whatever the recording mode. The key-down flag is not involved.
void on_toggle(const HandlerCaptures& captures, bool recording, bool processing) {
  util::log::info(kLogTarget, "Global Shortcut TOGGLED");
  // Same order as toggle mode: recording wins over processing. There is no repeat filter here, so
  // two quick actions are judged one by one by the flags at their time.
  if (recording) {
    send_hotkey(captures, core::HotkeyEvent::Stop);
  } else if (processing) {
    util::log::info(kLogTarget, "Toggle action ignored while processing is active");
  } else {
    send_hotkey(captures, core::HotkeyEvent::Start);
  }
}

}  // namespace

// Settings and flags are read once, ahead of the switch, so one event is judged by one set of
// values even if they change meanwhile.
void hotkey_press_handler(const HandlerCaptures& captures, PressState& press, platform::ShortcutState state) {
  const RecordingMode mode = captures.app_state->get_settings().recording_mode;
  const bool recording = captures.app_state->is_recording();
  const bool processing = captures.app_state->is_processing();
  util::log::debug(kLogTarget, "Global Shortcut {} | mode={}, recording={}, processing={}",
                   platform::shortcut_state_name(state), core::debug_name(mode), flag_text(recording),
                   flag_text(processing));
  switch (state) {
    case platform::ShortcutState::Pressed: on_press(captures, press, mode, recording, processing); break;
    case platform::ShortcutState::Released: on_release(captures, press, mode, recording); break;
    case platform::ShortcutState::Toggled: on_toggle(captures, recording, processing); break;
  }
}

void cancel_shortcut_handler(const HandlerCaptures& captures, platform::ShortcutState state) {
  // Pressed and Toggled both cancel; a release is dropped so that one keystroke does not cancel
  // twice.
  if (state == platform::ShortcutState::Released) return;
  // Set before the events go out, so code that reacts to them finds the flag already raised. It is
  // also set when nothing is running.
  core::cancel_flag::cancel_flag()->store(true, std::memory_order_release);
  const bool recording = captures.app_state->is_recording();
  const bool processing = captures.app_state->is_processing();
  util::log::info(kLogTarget, "Cancel shortcut pressed: recording={}, processing={}", flag_text(recording),
                  flag_text(processing));
  if (!recording && !processing) util::log::info(kLogTarget, "Cancel shortcut queued: not recording or processing");
  (void)captures.app->emit("recording-cancelled", kCancelShortcut);
  if (auto sent = captures.event_bus->send(core::AppEvent::RecordingCancelled{}); !sent)
    util::log::error(kLogTarget, "Failed to emit RecordingCancelled to EventBus: {}", sent.error());
}

// PressState sits behind a shared_ptr, so copies of the returned handler share one key-down flag
// and press time. A newly made handler starts with a state of its own.
platform::ShortcutHandler make_hotkey_press_handler(HandlerCaptures captures) {
  return
      [captures = std::move(captures), press = std::make_shared<PressState>()](
          const platform::Shortcut&, platform::ShortcutState state) { hotkey_press_handler(captures, *press, state); };
}

platform::ShortcutHandler make_cancel_shortcut_handler(HandlerCaptures captures) {
  return [captures = std::move(captures)](const platform::Shortcut&, platform::ShortcutState state) {
    cancel_shortcut_handler(captures, state);
  };
}

}  // namespace corva::shell::hotkey
