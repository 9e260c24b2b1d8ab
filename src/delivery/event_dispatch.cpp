// The event dispatch: one step of the coordinator's event loop and the handling of each event.

#include "core/ui_callback.hpp"
#include "delivery/coordinator.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::delivery {
namespace {

using coordinator::kLogTarget;

// Matches by substring, so extra text before or after the phrase does not matter. "Whisper model
// load failed: bad file" counts through its "model load failed" part. The comparison is
// case-sensitive.
bool mentions_missing_model(std::string_view message) {
  return message.find("No Whisper model path found") != std::string_view::npos ||
         message.find("model load failed") != std::string_view::npos;
}

// Adds the prefix only where the message does not already explain itself. "timeout" becomes
// "Transcription failed: timeout", while "Whisper model load failed: x" passes unchanged. The
// missing-path message must match in full here, unlike the substring search in
// mentions_missing_model.
std::string error_notification_text(const std::string& message) {
  if (message.starts_with("Transcription failed:") || message.starts_with("Whisper model load failed:") ||
      message == "No Whisper model path found") {
    return message;
  }
  return "Transcription failed: " + message;
}

}  // namespace

// The value says whether the bus is still usable: true after a timeout, a handled event or a
// failed handler, false after a disconnect. Handler errors end here in the log, so one failing
// event does not end event processing.
core::Result<bool> ApplicationCoordinator::process_one_event() {
  auto event = event_bus_->recv_timeout(env_.event_wait);
  if (!event) {
    if (event.error() == util::RecvTimeoutError::Timeout) return true;
    util::log::info(kLogTarget, "Event bus disconnected, shutting down");
    // No further event can arrive once the bus is disconnected, so the persistence queue is
    // flushed before false is returned.
    coordinator_persistence::flush_persistence_queue(persistence_sender_, "event_bus_disconnected", *env_.persistence);
    return false;
  }
  if (auto handled = handle_event(std::move(*event)); !handled) {
    util::log::error(kLogTarget, "Error handling event: {}", handled.error());
  }
  return true;
}

// The UI state changes only for missing-model messages, but the user is notified for every error.
// The notification's own result is dropped on purpose.
void ApplicationCoordinator::handle_error_event(const std::string& message) {
  util::log::error(kLogTarget, "Error event received: {}", message);
  if (mentions_missing_model(message)) core::ui_callback::notify_ui_state("error-missing-model");
  (void)env_.notify("Error", error_notification_text(message));
}

// Tests the event against one alternative after another. Branches that start, stop or reconfigure
// something return that call's result, which process_one_event logs on failure. The others only
// log or update state and fall through to success, as does an event that matches no branch.
core::Result<> ApplicationCoordinator::handle_event(core::AppEvent event) {
  using E = core::AppEvent;
  if (const auto* hotkey = event.get<E::Hotkey>()) {
    // Every hotkey value other than Stop is handled below as a start request.
    if (hotkey->event == core::HotkeyEvent::Stop) {
      if (app_state_->is_recording()) {
        util::log::info(kLogTarget, "Hotkey Stop pressed, stopping recording");
        return stop_recording();
      }
      util::log::debug(kLogTarget, "Hotkey Stop pressed but not recording, ignoring");
      return {};
    }
    // Processing is tested before recording, so if both flags hold, the logged reason is
    // processing. A recording starts only when neither holds.
    if (app_state_->is_processing()) {
      util::log::info(kLogTarget, "Hotkey Start ignored reason=processing");
    } else if (app_state_->is_recording()) {
      util::log::debug(kLogTarget, "Hotkey Start ignored reason=already_recording");
    } else {
      util::log::info(kLogTarget, "Hotkey Start pressed, starting recording");
      return start_recording();
    }
    return {};
  }
  if (event.is<E::RecordingStarted>()) {
    util::log::debug(kLogTarget, "Recording started event received");
  } else if (event.is<E::RecordingEnded>()) {
    util::log::debug(kLogTarget, "Recording ended event received");
  } else if (const auto* complete = event.get<E::TranscriptionComplete>()) {
    util::log::debug(kLogTarget, "Transcription complete (legacy): {}", complete->text);
  } else if (const auto* detailed = event.get<E::TranscriptionCompletedDetailed>()) {
    util::log::info(kLogTarget, "Transcription completed: {} chars", util::char_count(detailed->text));
    util::log::debug(kLogTarget, "Transcription text: {}", detailed->text);
  } else if (const auto* error = event.get<E::Error>()) {
    handle_error_event(error->text);
  } else if (const auto* state = event.get<E::StateChanged>()) {
    util::log::debug(kLogTarget, "State changed to: {}", state->state);
  } else if (event.is<E::SettingsChanged>()) {
    return coordinator_event_helpers::handle_settings_changed(app_state_->get_settings(), service_registry_);
  } else if (const auto* non_critical = event.get<E::NonCriticalError>()) {
    util::log::warn(kLogTarget, "Non-critical error: {} - {}", non_critical->title, non_critical->detail);
  } else if (const auto* critical = event.get<E::CriticalError>()) {
    util::log::error(kLogTarget, "Critical error: {} - {}", critical->title, critical->detail);
  } else if (event.is<E::RecordingCancelled>()) {
    return coordinator_event_helpers::handle_recording_cancelled(app_state_, service_registry_, event_bus_);
  } else if (const auto* position = event.get<E::CursorPosition>()) {
    util::log::debug(kLogTarget, "Caching cursor position: ({}, {})", position->x, position->y);
    coordinator::cache_cursor_position(position->x, position->y);
  }
  return {};
}

}  // namespace corva::delivery
