// The recording workflow: from a hotkey's start event to text in the focused application.

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "core/cancel_flag.hpp"
#include "core/ui_callback.hpp"
#include "delivery/clipboard_service.hpp"
#include "delivery/coordinator.hpp"
#include "delivery/history_manager.hpp"
#include "delivery/text_post_processor.hpp"
#include "engine/transcription.hpp"
#include "util/log.hpp"
#include "util/numeric.hpp"
#include "util/unicode.hpp"

namespace corva::delivery {
namespace {

using coordinator::kLogTarget;
using std::chrono::steady_clock;

// Height used when the screen reports none: a location.y of 80 is then cached as 1080 - 80 = 1000.
constexpr std::int32_t kDefaultScreenHeight = 1080;

// Plain (relaxed) stores and loads: the pair is only a display hint.
std::atomic<std::int32_t> cursor_x{0};
// Each half is atomic only by itself, so a reader that runs alongside a writer can get the new x
// with the old y.
std::atomic<std::int32_t> cursor_y{0};

// Truncates to whole milliseconds: 1999 microseconds give 1. The cast is to an unsigned type, so a
// negative duration would wrap to a huge number; pass the later time minus the earlier one.
std::uint64_t whole_ms(steady_clock::duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Lowers the shared flag that receive_unless_cancelled and handle_transcription read. The release
// store pairs with the acquire load in handle_transcription.
void clear_cancel_flag() { core::cancel_flag::cancel_flag()->store(false, std::memory_order_release); }

// Polls for the transcription's message until it comes or the cancel flag is raised (nullopt).
// A channel closed without a message counts as a failed transcription.
std::optional<engine::TranscriptionResult> receive_unless_cancelled(engine::ResultReceiver& receiver,
                                                                    std::chrono::milliseconds poll) {
  auto cancel = core::cancel_flag::cancel_flag();
  for (;;) {
    // Tested before each wait, so a cancel that is already raised wins over a message that is
    // waiting in the channel. A cancel raised during a wait is seen once that wait times out,
    // about one poll interval later at worst. If a message ends the wait first,
    // handle_transcription looks at the flag again.
    if (cancel->load(std::memory_order_relaxed)) return std::nullopt;
    auto received = receiver.recv_timeout(poll);
    if (received) return std::move(*received);
    // A timeout just starts the next round. A closed channel has to end the loop, because no
    // message can come from it any more.
    if (received.error() == util::RecvTimeoutError::Disconnected) {
      return engine::TranscriptionResult::Failure("Transcription channel disconnected");
    }
  }
}

// Runs its function at the first call only.
class CallOnce {
 public:
  explicit CallOnce(std::function<void()> fn) : fn_(std::move(fn)) {}
  void operator()() {
    // fn_ is emptied before the function runs, so a call made from inside it does nothing, and
    // neither does one on an empty function. The exchange is not atomic: calls from different
    // threads must not overlap.
    if (auto fn = std::exchange(fn_, nullptr)) fn();
  }

 private:
  std::function<void()> fn_;
};

// What the detached paste thread works on, so that it uses no member of the coordinator.
// start_paste_thread fills the fields by position, so their order must match its argument list.
struct PasteJob {
  SharedRegistry registry;
  std::string text;
  // When the text was ready for delivery. Both the paste timings and the persistence timing count
  // from here.
  steady_clock::time_point delivered_at;
  std::shared_ptr<util::Clock> clock;
  NotifyFn notify;
  // What waits for the text to be delivered (the history, failsafe and archive writes): run once
  // the paste keystroke is posted, or when the paste ends without one.
  CallOnce after_paste;
};

// A paste that did not happen says how the user pastes the text left on the clipboard.
std::string copied_message(core::PasteMethod method) {
  // With this method no paste was meant to happen, so the message leaves out the hint about
  // pasting by hand.
  if (method == core::PasteMethod::None) return "Transcription copied to clipboard";
  return "Transcription copied to clipboard, not pasted: paste it with Ctrl+V (Ctrl+Shift+V in a terminal)";
}

// Inserts the text with the registry locked throughout, so a start or stop that needs the registry
// waits until the insertion has returned. after_paste can run under this lock too and so must not
// need it; persistence_job has copied the history manager out beforehand.
void paste(PasteJob& job) {
  const auto started = job.clock->steady_now();
  // Logged before the lock is taken, so waiting for the registry counts as paste operation time.
  // With delivery at 100 ms, thread start at 103 and the end at 180, the log shows a start of 3, a
  // done time of 80 and an operation time of 77.
  util::log::info(kLogTarget, "[stage-timing] inference->paste_start_ms={}", whole_ms(started - job.delivered_at));
  std::lock_guard lock(job.registry->mutex);
  auto* clipboard = job.registry->registry.get_mut<ClipboardService>();
  if (!clipboard) {
    util::log::warn(kLogTarget, "ClipboardService not found in registry");
    // after_paste has not run on this path; run_paste makes up for it.
    return;
  }
  // The callback holds job by reference. That works because the thread's shared pointer keeps the
  // job alive while run_paste is running.
  auto result = clipboard->process_transcription(job.text, [&job] { job.after_paste(); });
  job.after_paste();  // when no paste keystroke ran it
  const auto now = job.clock->steady_now();
  if (result) {
    util::log::info(kLogTarget, "Transcription processed successfully: \"{}\" (result: {})", job.text,
                    insert_result_name(*result));
    util::log::info(kLogTarget, "[stage-timing] inference->paste_done_ms={} paste_operation_ms={} paste_result={}",
                    whole_ms(now - job.delivered_at), whole_ms(now - started), insert_result_name(*result));
    // Only a Copied result needs a message, since the user then has to paste the text. The method
    // is read from the service to pick the wording.
    if (*result == InsertResult::Copied) (void)job.notify("Copied", copied_message(clipboard->paste_method()));
  } else {
    util::log::error(kLogTarget, "Failed to process transcription: {}", result.error());
    util::log::info(kLogTarget, "[stage-timing] inference->paste_done_ms={} paste_operation_ms={} paste_result=error",
                    whole_ms(now - job.delivered_at), whole_ms(now - started));
    (void)job.notify("Error", fmt::format("Insert failed: {}", result.error()));
  }
}

// Makes sure the waiting writes are queued however paste returns. The keystroke callback, the call
// after process_transcription and the one here share a single CallOnce, so the first to come does
// the work and the others do nothing.
void run_paste(PasteJob& job) {
  paste(job);
  job.after_paste();  // when the paste found no clipboard service
}

}  // namespace

namespace coordinator {

std::pair<std::int32_t, std::int32_t> get_cached_cursor_position() {
  return {cursor_x.load(std::memory_order_relaxed), cursor_y.load(std::memory_order_relaxed)};
}

void cache_cursor_position(std::int32_t x, std::int32_t y) {
  cursor_x.store(x, std::memory_order_relaxed);
  cursor_y.store(y, std::memory_order_relaxed);
  util::log::debug(kLogTarget, "Cached cursor position: ({}, {})", x, y);
}

}  // namespace coordinator

// Reads the environment's clock, so the time passed in must come from that same clock.
std::uint64_t ApplicationCoordinator::elapsed_ms(steady_clock::time_point since) const {
  return whole_ms(env_.platform.clock->steady_now() - since);
}

// A failed send is logged and dropped, so the workflow goes on even when its listeners missed a
// state change.
void ApplicationCoordinator::send_event(core::AppEvent event, std::string_view failure_line) {
  if (auto sent = event_bus_->send(std::move(event)); !sent) {
    util::log::warn(kLogTarget, "{}: {}", failure_line, sent.error());
  }
}

// Turns a y counted from the bottom of the main screen into one counted from the top: at a height
// of 1080, a y of 200 is cached as 880. x is only narrowed to 32 bits.
void ApplicationCoordinator::cache_cursor_from_screen() {
  platform::CursorScreen& screen = *env_.platform.cursor_screen;
  const platform::ScreenPoint location = screen.mouse_location();
  const std::optional<double> height = screen.main_screen_height();
  const std::int32_t screen_height = height ? util::saturating_cast<std::int32_t>(*height) : kDefaultScreenHeight;
  const std::int32_t x = util::saturating_cast<std::int32_t>(location.x);
  // Widened to 64 bits because the difference may not fit 32: a height of 1080 minus a y of
  // -2147483648 is 2147484728, which the clamp below brings down to 2147483647.
  const std::int64_t flipped =
      static_cast<std::int64_t>(screen_height) - util::saturating_cast<std::int32_t>(location.y);
  const auto y = static_cast<std::int32_t>(std::clamp<std::int64_t>(flipped, std::numeric_limits<std::int32_t>::min(),
                                                                    std::numeric_limits<std::int32_t>::max()));
  coordinator::cache_cursor_position(x, y);
  util::log::debug(kLogTarget, "Updated cursor position cache to ({}, {})", x, y);
}

// Starts a recording in an order that keeps failures cheap: the model is checked before anything
// is shown, and the recording flag is set only after the microphone has started. Both error
// returns therefore leave the flag untouched.
core::Result<> ApplicationCoordinator::start_recording() {
  const auto started = env_.platform.clock->steady_now();
  // A cancel left raised from an earlier run would make the wait in stop_recording give up at once
  // and lose this recording's text.
  clear_cancel_flag();
  const core::AppSettings settings = app_state_->get_settings();
  cache_cursor_from_screen();

  // Checked before the UI shows a recording and before audio starts, so this return has nothing to
  // undo.
  if (!env_.resolve_model_path(settings.selected_model, settings.model_path)) {
    core::CorvaError error = core::CorvaError::config("No Whisper model path found");
    util::log::warn(kLogTarget, "Recording blocked: {}", error);
    core::ui_callback::notify_ui_state("error-missing-model");
    return std::unexpected(std::move(error));
  }

  // Shown before the audio service starts, so that the user sees a reaction without waiting for
  // the microphone. The failure branch below must therefore replace it with an error state.
  core::ui_callback::notify_ui_state("recording");
  util::log::info(kLogTarget, "[stage-timing] start->recording_ui_ms={}", elapsed_ms(started));
  util::log::info(kLogTarget, "[stage-timing] hotkey->recording_ui_ms={}", elapsed_ms(started));

  // Held to the end of the method, because capture_window_context reads the registry too and
  // relies on this lock.
  std::lock_guard lock(service_registry_->mutex);
  if (auto* audio = service_registry_->registry.get_mut<engine::AudioService>()) {
    if (auto recording = audio->start_recording(); !recording) {
      util::log::error(kLogTarget, "Failed to start AudioService: {}", recording.error());
      send_event(core::AppEvent::StateChanged{"idle"}, "Failed to emit StateChanged(idle) after audio start failure");
      core::ui_callback::notify_ui_state("error-microphone");
      return std::unexpected(
          core::CorvaError::platform(fmt::format("Failed to start recording: {}", recording.error())));
    }
    util::log::debug(kLogTarget, "AudioService started successfully");
  } else {
    // A missing service is not an error here. The run goes on, and at the stop stop_audio_service
    // returns no receiver, so it ends idle without any text.
    util::log::warn(kLogTarget, "AudioService not found in registry");
  }

  // Set only now, so that a failed start does not look like a running recording to
  // handle_recording_cancelled.
  app_state_->set_recording(true);
  util::log::debug(kLogTarget, "Set is_recording flag to true");
  util::log::debug(kLogTarget, "macOS input service state update placeholder");

  capture_window_context(settings);
  send_event(core::AppEvent::StateChanged{"recording"}, "Failed to emit StateChanged event");

  util::log::info(kLogTarget, "[stage-timing] start->recording_ready_ms={}", elapsed_ms(started));
  util::log::info(kLogTarget, "[stage-timing] hotkey->recording_ready_ms={}", elapsed_ms(started));
  util::log::info(kLogTarget, "Recording workflow started successfully");
  return {};
}

// Called with the registry locked.
void ApplicationCoordinator::capture_window_context(const core::AppSettings& settings) {
  // Cleared first, so that a disabled setting, a missing service or a failed capture cannot put
  // the previous recording's window into this recording's history entry.
  current_context_.reset();
  if (!settings.context_awareness_enabled) return;
  auto* context_service = service_registry_->registry.get_mut<ContextAwarenessService>();
  if (!context_service) {
    util::log::warn(kLogTarget, "ContextAwarenessService not found in registry");
    return;
  }
  if (auto context = context_service->capture_context()) {
    util::log::debug(kLogTarget, "Context captured: window='{}', process='{}'", context->window_title,
                     context->process_name);
    current_context_ = std::move(*context);
  } else {
    util::log::warn(kLogTarget, "Failed to capture context: {}", context.error());
  }
}

// Stops the audio, then blocks the caller until the transcription comes or is cancelled, and hands
// the text to a paste thread. Only a failure to stop the audio is returned as an error. A failed
// transcription is reported as an event, and a cancelled one ends quietly; both return success.
core::Result<> ApplicationCoordinator::stop_recording() {
  util::log::info(kLogTarget, "Stopping recording workflow");
  const auto stop_started = env_.platform.clock->steady_now();
  // Read again at the stop, so changes made during the recording apply to the post-processing and
  // the history entry.
  const core::AppSettings settings = app_state_->get_settings();

  auto audio = stop_audio_service(stop_started);
  if (!audio) return std::unexpected(std::move(audio.error()));
  enter_processing_state();

  // Stays false when there is no receiver, and the run then goes straight to idle.
  bool paste_started = false;
  if (audio->receiver) {
    auto message = wait_for_transcription(audio->receiver, stop_started);
    const std::optional<bool> delivered =
        message ? handle_transcription(std::move(*message), settings, *audio) : std::nullopt;
    // Tests the optional, not the bool inside it. Empty means cancelled, either during the wait or
    // just after it; false means the run ended normally without a paste and still goes through
    // return_to_idle.
    if (!delivered) {
      end_processing_cancelled();
      return {};
    }
    paste_started = *delivered;
  }
  return_to_idle(paste_started, stop_started);
  return {};
}

core::Result<ApplicationCoordinator::StoppedAudio> ApplicationCoordinator::stop_audio_service(
    steady_clock::time_point stop_started) {
  StoppedAudio stopped;
  {
    // A unique_lock, so that the failure path can let go of the registry before it calls the
    // unmute safeguard. The other calls to the safeguard here are made without the lock as well.
    std::unique_lock lock(service_registry_->mutex);
    if (auto* audio = service_registry_->registry.get_mut<engine::AudioService>()) {
      if (auto result = audio->stop_recording(); !result) {
        util::log::error(kLogTarget, "Failed to stop AudioService: {}", result.error());
        lock.unlock();
        ensure_audio_unmuted_safeguard(service_registry_);
        return std::unexpected(core::CorvaError::platform(fmt::format("Failed to stop recording: {}", result.error())));
      }
      util::log::debug(kLogTarget, "AudioService stopped successfully");
      // Duration, samples and receiver are taken under the same lock as the stop, so a new
      // start_recording, which needs that lock, cannot come in between and mix two recordings.
      stopped.duration_ms = audio->last_duration_ms();
      stopped.samples = audio->last_recording();
      stopped.receiver = audio->take_pending_result();
    } else {
      util::log::warn(kLogTarget, "AudioService not found in registry");
    }
  }
  // Includes the time spent waiting for the registry, for instance while an earlier paste still
  // holds it.
  util::log::info(kLogTarget, "[stage-timing] stop->audio_stop_ms={} recorded_duration_ms={}", elapsed_ms(stop_started),
                  stopped.duration_ms);
  util::log::debug(kLogTarget, "macOS input service state update placeholder");
  return stopped;
}

// The processing flag decides how a cancel is handled: while it is set, handle_recording_cancelled
// leaves the cancel flag raised for the waiting stop_recording to find.
void ApplicationCoordinator::enter_processing_state() {
  app_state_->set_recording(false);
  app_state_->set_processing(true);
  util::log::debug(kLogTarget, "Cleared is_recording flag, set is_processing to true");
  send_event(core::AppEvent::StateChanged{"transcribing"}, "Failed to emit StateChanged event");
  core::ui_callback::notify_ui_state("processing");
}

// The receiver must hold a value on entry and is empty on return. An empty result means cancelled;
// a failure comes back as a message of kind Failure.
std::optional<engine::TranscriptionResult> ApplicationCoordinator::wait_for_transcription(
    std::optional<engine::ResultReceiver>& receiver, steady_clock::time_point stop_started) {
  util::log::info(kLogTarget, "Waiting for transcription result...");
  const auto wait_started = env_.platform.clock->steady_now();
  std::optional<engine::TranscriptionResult> message = receive_unless_cancelled(*receiver, env_.transcription_poll);
  // Dropped whether or not a message came, so after a cancel a late result is not picked up by
  // this run.
  receiver.reset();

  if (!message) {
    util::log::info(kLogTarget, "[stage-timing] stop->wait_transcription_cancelled_ms={}", elapsed_ms(wait_started));
    util::log::info(kLogTarget, "[stage-timing] stop->transcription_wait_ms={}", elapsed_ms(wait_started));
    util::log::info(kLogTarget, "Recording cancelled during processing, skipping transcription");
  } else if (message->kind == engine::TranscriptionResult::Kind::Failure) {
    util::log::info(kLogTarget, "[stage-timing] stop->wait_transcription_error_ms={}", elapsed_ms(wait_started));
    util::log::info(kLogTarget, "[stage-timing] stop->transcription_wait_ms={}", elapsed_ms(wait_started));
  } else {
    // The two figures have different starting points. If stopping the audio took 40 ms and the
    // message came 500 ms later, the wait is about 500 and inference ready about 540.
    util::log::info(kLogTarget, "[stage-timing] stop->wait_transcription_ms={} stop->inference_ready_ms={}",
                    elapsed_ms(wait_started), elapsed_ms(stop_started));
    util::log::info(kLogTarget, "[stage-timing] stop->transcription_wait_ms={}", elapsed_ms(wait_started));
  }
  return message;
}

// Has three outcomes: empty when cancelled, false when the run ends without a paste, and true when
// a paste thread was started.
std::optional<bool> ApplicationCoordinator::handle_transcription(engine::TranscriptionResult message,
                                                                 const core::AppSettings& settings,
                                                                 StoppedAudio& audio) {
  if (message.kind == engine::TranscriptionResult::Kind::Failure) {
    util::log::error(kLogTarget, "Transcription failed: {}", message.text);
    send_event(core::AppEvent::Error{message.text}, "Failed to emit Error event");
    // False rather than empty, because a failed transcription is not a cancel and must go through
    // return_to_idle.
    return false;
  }
  std::string raw = std::move(message.text);
  util::log::info(kLogTarget, "Transcription completed: {} chars", util::char_count(raw));
  // A cancel can be raised during the very wait that delivers the message, and the receive loop
  // does not look again before returning it. This is the last check: past this point a cancel no
  // longer holds the text back.
  if (core::cancel_flag::cancel_flag()->load(std::memory_order_acquire)) {
    util::log::info(kLogTarget, "Cancel requested during processing, skipping transcription handling");
    return std::nullopt;
  }
  return deliver_transcription(std::move(raw), settings, std::move(audio.samples), audio.duration_ms);
}

// Ends a run that was not cancelled. paste_started says only that the paste thread was launched;
// it may still be at work when the UI goes idle.
void ApplicationCoordinator::return_to_idle(bool paste_started, steady_clock::time_point stop_started) {
  app_state_->set_processing(false);
  send_event(core::AppEvent::StateChanged{"idle"}, "Failed to emit StateChanged event");
  if (paste_started) {
    util::log::debug(kLogTarget, "[tooltip-flow] {} completion feedback pipeline: emitting copied before idle",
                     "macOS");
    // Must come before the idle state, which would otherwise be replaced by the copied feedback
    // and not follow it.
    core::ui_callback::notify_ui_state("copied");
  }
  core::ui_callback::notify_ui_state("idle");
  ensure_audio_unmuted_safeguard(service_registry_);
  util::log::info(kLogTarget, "[stage-timing] stop->idle_ready_ms={}", elapsed_ms(stop_started));
  util::log::info(kLogTarget, "Recording workflow stopped successfully");
}

// Finishes a cancelled run and lowers the flag that handle_recording_cancelled left raised. That
// handler may have announced idle already, so listeners can see idle twice.
void ApplicationCoordinator::end_processing_cancelled() {
  app_state_->set_processing(false);
  clear_cancel_flag();
  send_event(core::AppEvent::StateChanged{"idle"}, "Failed to emit StateChanged event");
  ensure_audio_unmuted_safeguard(service_registry_);
  core::ui_callback::notify_ui_state("idle");
}

// Post-processes the text, starts its paste and announces it. Returns true only if the paste
// thread was started.
bool ApplicationCoordinator::deliver_transcription(std::string raw, const core::AppSettings& settings,
                                                   std::optional<std::vector<float>> samples,
                                                   std::uint64_t duration_ms) {
  // A copy, so that raw remains for the comparisons below and the unprocessed text is used when
  // post-processing is off or fails.
  std::string final_text = raw;
  if (settings.text_post_processing_enabled) {
    auto processed = TextPostProcessor::process_text(raw, settings.selected_language, true,
                                                     settings.text_post_processing_method, settings.custom_words);
    if (processed) {
      final_text = std::move(processed->text);
    } else {
      util::log::warn(kLogTarget, "Text post-processing failed, falling back to original text: {}", processed.error());
    }
  }
  if (final_text != raw) {
    util::log::info(kLogTarget, "Text post-processing applied: original={} chars, final={} chars",
                    util::char_count(raw), util::char_count(final_text));
  }
  // raw is tested as well because post-processing may have changed the blank marker into something
  // that no longer matches it. An empty final text also covers a processor that removed
  // everything. None of these cases is pasted, saved or announced as complete.
  if (final_text.empty() || final_text == engine::kBlankAudioText || raw == engine::kBlankAudioText) {
    util::log::info(kLogTarget, "Empty or blank audio transcription, skipping paste");
    return false;
  }

  // Taken before the persistence job is built, so that building it counts in the time to the
  // paste.
  const auto delivered_at = env_.platform.clock->steady_now();
  // The history, failsafe and archive writes are queued once the text is pasted: nothing on the
  // way to the paste shares the machine with them.
  auto persist = [job = persistence_job(final_text, settings, std::move(samples), duration_ms),
                  sender = persistence_sender_, env = env_.persistence, clock = env_.platform.clock,
                  delivered_at]() mutable {
    // Works on captured copies and not on the coordinator, since it normally runs on the paste
    // thread. The job was built before that thread started, while current_context_ still belonged
    // to this recording. It is moved out here, so the function is good for one call, which
    // CallOnce ensures. std::function needs a copyable target, so PersistenceJob has to stay
    // copyable.
    queue_persistence(sender, *env, std::move(job));
    util::log::info(kLogTarget, "[stage-timing] inference->history_failsafe_save_ms={}",
                    whole_ms(clock->steady_now() - delivered_at));
  };
  // final_text is copied here because the event below takes it by move. Starting the paste first
  // keeps the event's listeners from delaying it.
  const bool paste_started = start_paste_thread(final_text, delivered_at, std::move(persist));
  send_event(core::AppEvent::TranscriptionComplete{std::move(final_text)},
             "Failed to emit TranscriptionComplete event");
  return paste_started;
}

PersistenceJob ApplicationCoordinator::persistence_job(const std::string& text, const core::AppSettings& settings,
                                                       std::optional<std::vector<float>> samples,
                                                       std::uint64_t duration_ms) {
  std::optional<HistoryManager> history;
  {
    // Locked only while the manager is copied out. The job then owns its copy and can be processed
    // later without the registry.
    std::lock_guard lock(service_registry_->mutex);
    if (const auto* registered = service_registry_->registry.get<HistoryManager>()) history = *registered;
  }
  PersistenceJob job;
  job.text = text;
  job.audio_samples = std::move(samples);
  job.language = settings.selected_language;
  // Without a captured context the window, process and URL fields keep their defaults.
  if (current_context_) {
    job.window_title = current_context_->window_title;
    job.process_name = current_context_->process_name;
    job.browser_url = current_context_->browser_url;
  }
  job.duration_ms = duration_ms;
  job.history_manager = std::move(history);
  job.failsafe_manager = failsafe_manager_;
  job.audio_storage = audio_storage_;
  return job;
}

void ApplicationCoordinator::queue_persistence(const std::optional<PersistenceSender>& sender,
                                               const PersistenceEnvironment& env, PersistenceJob job) {
  // The job is used again when queuing fails, so a failing enqueue must leave it intact for the
  // recovery record.
  if (auto queued = coordinator_persistence::enqueue_persistence_job(sender, job); !queued) {
    util::log::error(kLogTarget, "Failed to enqueue persistence job: {}", queued.error());
    coordinator_persistence::write_recovery_record(env, job, fmt::format("enqueue failed: {}", queued.error()));
  }
}

// Runs the paste on its own thread, so stop_recording does not wait for the clipboard. True means
// the thread started and says nothing about the paste itself.
bool ApplicationCoordinator::start_paste_thread(std::string text, steady_clock::time_point delivered_at,
                                                std::function<void()> after_paste) {
  // Shared so that the job's after-paste work still runs here when the thread cannot start.
  auto job = std::make_shared<PasteJob>(service_registry_, std::move(text), delivered_at, env_.platform.clock,
                                        env_.notify, CallOnce(std::move(after_paste)));
  try {
    // The lambda copies the shared pointer, which keeps the job alive after this method has
    // returned and the thread is detached.
    std::thread([job] { run_paste(*job); }).detach();
  } catch (const std::system_error& e) {
    util::log::error(kLogTarget, "Failed to start paste thread: {}", e.what());
    // The text is not pasted in this case, but it still goes to the history, failsafe and archive
    // writes.
    job->after_paste();
    return false;
  }
  return true;
}

namespace coordinator_event_helpers {

// Handles a cancel by what was running. While idle it only lowers the flag; during a recording it
// cancels the audio; during processing it leaves the flag raised, so that the waiting
// stop_recording drops the text.
core::Result<> handle_recording_cancelled(const std::shared_ptr<core::AppState>& app_state,
                                          const SharedRegistry& registry,
                                          const std::shared_ptr<core::EventBus>& event_bus) {
  // Both flags are read before they are cleared below, because the later steps depend on what was
  // running.
  const bool was_recording = app_state->is_recording();
  const bool was_processing = app_state->is_processing();
  if (!was_recording && !was_processing) {
    util::log::debug(kLogTarget, "Recording cancelled but not recording or processing, ignoring");
    clear_cancel_flag();
    return {};
  }
  util::log::info(kLogTarget, "Recording cancelled, stopping without transcription");
  app_state->set_recording(false);
  app_state->set_processing(false);
  // During processing the flag has to stay up: it is what makes the wait in stop_recording give
  // up, and end_processing_cancelled lowers it afterwards. Lowering it here could let the
  // cancelled text be pasted.
  if (!was_processing) clear_cancel_flag();

  std::lock_guard lock(registry->mutex);
  auto* audio = registry->registry.get_mut<engine::AudioService>();
  // During processing the recording has already been stopped, so there is none to cancel and only
  // the unmuting below applies.
  if (was_recording && audio) {
    if (auto cancelled = audio->cancel_recording(); !cancelled) {
      return std::unexpected(
          core::CorvaError::platform(fmt::format("Failed to cancel recording: {}", cancelled.error())));
    }
    util::log::debug(kLogTarget, "AudioService cancelled");
  }
  // Goes straight to the mute manager, since the registry is already locked here and the audio
  // service at hand.
  if (audio) audio->mute_manager().ensure_unmuted();
  util::log::debug(kLogTarget, "macOS input service cancel state update placeholder");
  if (auto sent = event_bus->send(core::AppEvent::StateChanged{"idle"}); !sent) {
    util::log::warn(kLogTarget, "Failed to emit StateChanged event: {}", sent.error());
  }
  core::ui_callback::notify_ui_state("idle");
  return {};
}

}  // namespace coordinator_event_helpers
}  // namespace corva::delivery
