/*
 * Runs whole dictations through the coordinator and checks what comes out at the far end: UI
 * states, bus events, key events, pasteboard writes, log lines, the history database and the
 * failsafe store. A test changes the harness fields it needs, calls build(), and then drives the
 * coordinator with events or direct start and stop calls. Paste and persistence run beside the
 * caller, so their results are read after wait_for_paste() and flush_persistence(). The cancel
 * flag lives outside the harness and is lowered before each test.
 */
#include <gtest/gtest.h>

#include "coordinator_harness.hpp"
#include "core/cancel_flag.hpp"
#include "platform/unavailable_forms.hpp"

namespace corva::delivery {
namespace {

using namespace std::chrono_literals;
using testing::CoordinatorHarness;
using testing::RecordedNotification;

constexpr std::string_view kTarget = "corva::core::coordinator";

// Turns events into strings so that a whole sequence can be compared with one vector and a
// mismatch prints readably. A state change to idle, for example, becomes "StateChanged(idle)".
std::vector<std::string> describe(const std::vector<core::AppEvent>& events) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto* state = event.get<core::AppEvent::StateChanged>()) {
      out.push_back("StateChanged(" + state->state + ")");
    } else if (const auto* complete = event.get<core::AppEvent::TranscriptionComplete>()) {
      out.push_back("TranscriptionComplete(" + complete->text + ")");
    } else if (const auto* error = event.get<core::AppEvent::Error>()) {
      out.push_back("Error(" + error->text + ")");
    } else {
      // Other kinds are reduced to their name, so a Hotkey Start and a Hotkey Stop both read
      // "Hotkey" and a comparison cannot tell them apart.
      out.push_back(std::string(event.name()));
    }
  }
  return out;
}

class RecordingWorkflowTest : public ::testing::Test {
 protected:
  // The flag is reached through a free function, so a new harness does not reset it. A raised
  // value left by one test would otherwise carry over into the next.
  void SetUp() override { core::cancel_flag::cancel_flag()->store(false); }

  // Start, let the whole WAV play, stop.
  void dictate() {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run and may report follow-on failures.
    ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Start}).has_value());
    ASSERT_TRUE(h.wait_for_all_blocks());
    ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Stop}).has_value());
  }

  // gtest builds a new fixture for each test, so no harness state passes between them. Tests that
  // need other settings change them here before build().
  CoordinatorHarness h;
};

TEST_F(RecordingWorkflowTest, DictationIsPastedPersistedAndReportedInOrder) {
  h.build();
  dictate();
  ASSERT_TRUE(h.wait_for_paste());
  h.flush_persistence();

  // The worker stores the row alongside, so its "history-updated" and its RecordingEnded event
  // may come at any point after the job was queued.
  std::vector<std::string> states = h.ui.states();
  // Count first, then erase: std::erase drops every match, so without the count a lost or doubled
  // signal would go unnoticed. What remains has a fixed order and can be compared exactly.
  EXPECT_EQ(std::count(states.begin(), states.end(), "history-updated"), 1);
  std::erase(states, "history-updated");
  EXPECT_EQ(states, (std::vector<std::string>{"recording", "processing", "copied", "idle"}));
  std::vector<std::string> events = describe(h.drain_events());
  EXPECT_EQ(std::count(events.begin(), events.end(), "RecordingEnded"), 1);
  std::erase(events, "RecordingEnded");
  // The step the UI calls "processing" is "transcribing" on the bus, so the two sequences are not
  // interchangeable.
  EXPECT_EQ(events, (std::vector<std::string>{"StateChanged(recording)", "StateChanged(transcribing)",
                                              "TranscriptionComplete(Hello world.)", "StateChanged(idle)"}));
  EXPECT_FALSE(h.coordinator->app_state()->is_recording());
  EXPECT_FALSE(h.coordinator->app_state()->is_processing());

  // Pasted with Cmd+V, and the previous pasteboard text put back afterwards.
  EXPECT_EQ(h.desktop.keys->events().size(), 4u);
  // The delivered text carries a trailing space, while the event, the log line and the history row
  // keep "Hello world." without it. The second write is the restore.
  EXPECT_EQ(h.desktop.pasteboard->writes(), (std::vector<std::string>{"Hello world. ", "previous clipboard"}));
  EXPECT_EQ(h.desktop.pasteboard->text(), "previous clipboard");
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget,
                              "Transcription processed successfully: \"Hello world.\" (result: Pasted)"));
  EXPECT_TRUE(h.notifications.posted().empty());

  // History row, archive file with its sidecar, failsafe slot.
  ASSERT_TRUE(h.coordinator->failsafe_manager());
  EXPECT_EQ(h.coordinator->failsafe_manager()->get_count(), 1u);
  // A second manager opened on the same database file reads what the worker has written, which is
  // why the flush above has to come first.
  auto history = HistoryManager::create(h.data.path() / "history.db");
  ASSERT_TRUE(history.has_value());
  auto rows = history->get_recent(10, 0);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  const TranscriptionRecord& row = rows->front();
  EXPECT_EQ(row.text, "Hello world.");
  // With context awareness left on, the row holds the word "Unknown" when no window is known.
  // WithoutContextAwarenessTheJobHasNoWindowContext expects no value at all instead.
  EXPECT_EQ(row.window_title, "Unknown");
  EXPECT_EQ(row.process_name, "Unknown");
  EXPECT_EQ(row.language, "auto");
  EXPECT_EQ(row.duration_ms, 1500u);
  ASSERT_FALSE(row.audio_file_path.empty());
  std::filesystem::path audio_file(row.audio_file_path);
  EXPECT_TRUE(std::filesystem::exists(audio_file));
  // replace_extension() changes the path it is called on, so it works on a temporary copy and
  // audio_file keeps naming the recording.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(audio_file).replace_extension(".json")));

  // Just the fixed start of each timing line is searched for, since the milliseconds after the
  // equals sign differ from run to run.
  for (std::string_view line :
       {"[stage-timing] start->recording_ui_ms=", "[stage-timing] hotkey->recording_ready_ms=",
        "[stage-timing] stop->audio_stop_ms=", "[stage-timing] stop->wait_transcription_ms=",
        "[stage-timing] inference->history_failsafe_save_ms=", "[stage-timing] inference->paste_start_ms=",
        "[stage-timing] inference->paste_done_ms=", "[stage-timing] stop->idle_ready_ms="}) {
    EXPECT_TRUE(h.sink.contains_text(line)) << line;
  }
}

// Nothing shares the way to the paste with the history, failsafe and archive writes: the job is
// queued once the paste keystroke is posted, and stored then.
TEST_F(RecordingWorkflowTest, PersistenceIsQueuedOnceThePasteKeystrokeIsPosted) {
  // Held by shared pointer because the hook keeps its own copy: the harness is a fixture member
  // and outlives this test body, so the lambda may outlive the local.
  auto keystroke = std::make_shared<engine::fakes::Gate>();
  // The exchange lets the first key event alone wait at the gate; the other three of the chord
  // pass straight through once it opens. The lambda is mutable because it changes its own flag.
  h.desktop.keys->on_post([keystroke, first = true](const platform::PostedKeyEvent&) mutable {
    if (std::exchange(first, false)) keystroke->wait();
  });
  h.build();
  ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Start}).has_value());
  ASSERT_TRUE(h.wait_for_all_blocks());
  // The stop waits for the registry, which the held paste keeps: it runs beside the test.
  std::thread stop(
      [&] { EXPECT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Stop}).has_value()); });
  // Covers an early return from a failed ASSERT, where destroying a joinable std::thread would
  // terminate the program. The gate is opened before the join, since the stop cannot end while the
  // paste is held and the join would hang. Declared after the thread, so it is destroyed first.
  struct ReleaseAndJoin {
    engine::fakes::Gate& gate;
    std::thread& thread;
    ~ReleaseAndJoin() {
      gate.open();
      // The normal path has joined already, and a second join would throw.
      if (thread.joinable()) thread.join();
    }
  } release_at_end{*keystroke, stop};
  ASSERT_TRUE(keystroke->wait_entered());  // the paste thread holds at its first key event
  h.flush_persistence();                   // stores every job queued so far
  auto history = HistoryManager::create(h.data.path() / "history.db");
  ASSERT_TRUE(history.has_value());
  // The flush has emptied the queue while the first key event is still held, so a zero here means
  // that no job was queued yet, not that the worker was slow.
  EXPECT_EQ(history->get_recent(10, 0)->size(), 0u);
  EXPECT_EQ(h.coordinator->failsafe_manager()->get_count(), 0u);
  const std::vector<std::string> before_paste = h.ui.states();
  EXPECT_EQ(std::count(before_paste.begin(), before_paste.end(), "history-updated"), 0);

  // From here the order matters: the paste finishes, the stop can then return, and the flush
  // stores the job that the paste has queued. Counting earlier could still find nothing.
  keystroke->open();
  ASSERT_TRUE(h.wait_for_paste());
  stop.join();
  h.flush_persistence();
  EXPECT_EQ(history->get_recent(10, 0)->size(), 1u);
  EXPECT_EQ(h.coordinator->failsafe_manager()->get_count(), 1u);
  const std::vector<std::string> after_paste = h.ui.states();
  EXPECT_EQ(std::count(after_paste.begin(), after_paste.end(), "history-updated"), 1);
}

TEST_F(RecordingWorkflowTest, BlankTranscriptionsEndWithoutDelivery) {
  for (std::string segment : {std::string(""), std::string(" [BLANK_AUDIO]")}) {
    SCOPED_TRACE(segment);
    // Each case needs a harness of its own, because the segments are scripted before build() and
    // the recorded states must start out empty.
    CoordinatorHarness local;
    local.script_segments({segment});
    local.build();
    ASSERT_TRUE(local.coordinator->start_recording().has_value());
    ASSERT_TRUE(local.wait_for_all_blocks());
    ASSERT_TRUE(local.coordinator->stop_recording().has_value());
    local.flush_persistence();
    // The flush ran before this check, so a stored row would show as "history-updated". Neither
    // that nor "copied" appears, and the bus carries no TranscriptionComplete.
    EXPECT_EQ(local.ui.states(), (std::vector<std::string>{"recording", "processing", "idle"}));
    EXPECT_EQ(
        describe(local.drain_events()),
        (std::vector<std::string>{"StateChanged(recording)", "StateChanged(transcribing)", "StateChanged(idle)"}));
    EXPECT_TRUE(local.desktop.keys->events().empty());
    EXPECT_TRUE(
        local.sink.contains(util::log::Level::Info, kTarget, "Empty or blank audio transcription, skipping paste"));
  }
}

TEST_F(RecordingWorkflowTest, MissingModelReportsAndStartsNothing) {
  h.model_resolves = false;
  h.build();
  auto started = h.coordinator->start_recording();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().display(), "Configuration error: No Whisper model path found");
  // The refusal comes before any recording state is set: the UI gets this one state, the caller
  // gets the error, and the bus stays empty.
  EXPECT_EQ(h.ui.states(), std::vector<std::string>{"error-missing-model"});
  EXPECT_TRUE(h.drain_events().empty());
  EXPECT_FALSE(h.coordinator->app_state()->is_recording());
  EXPECT_TRUE(h.sink.contains(util::log::Level::Warn, kTarget,
                              "Recording blocked: Configuration error: No Whisper model path found"));
}

TEST_F(RecordingWorkflowTest, CancelWhileRecordingDiscardsTheCapture) {
  h.build();
  ASSERT_TRUE(h.wait_for_log("Warmup: inference took"));  // its inference is counted before the recording
  ASSERT_TRUE(h.coordinator->start_recording().has_value());
  // Warmup runs an inference too, so the count is taken as a baseline and compared later instead
  // of being expected to be zero.
  const int inferences = h.speech->stats().full_calls;
  core::cancel_flag::cancel_flag()->store(true);
  ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::RecordingCancelled{}).has_value());
  // There is no "processing" between the two: the captured audio is dropped without being
  // transcribed, which the unchanged inference count below confirms.
  EXPECT_EQ(h.ui.states(), (std::vector<std::string>{"recording", "idle"}));
  EXPECT_EQ(describe(h.drain_events()), (std::vector<std::string>{"StateChanged(recording)", "StateChanged(idle)"}));
  EXPECT_FALSE(h.coordinator->app_state()->is_recording());
  // Handling the cancellation lowers the flag again, so that the next recording does not start out
  // cancelled.
  EXPECT_FALSE(core::cancel_flag::cancel_flag()->load());
  EXPECT_EQ(h.speech->stats().full_calls, inferences);
  EXPECT_TRUE(h.desktop.keys->events().empty());
}

TEST_F(RecordingWorkflowTest, CancelDuringTheTranscriptionWaitReturnsToIdle) {
  h.build();
  ASSERT_TRUE(h.wait_for_log("Warmup: inference took"));  // the gate below is for the dictation's inference
  // Holds the dictation's inference open, which keeps stop_recording() waiting for a result long
  // enough to be cancelled.
  auto gate = h.speech->hold_next_full();
  ASSERT_TRUE(h.coordinator->start_recording().has_value());
  ASSERT_TRUE(h.wait_for_all_blocks());
  // The cancellation needs its own thread because stop_recording() blocks this one. It waits first
  // for the inference to begin and then for the log line of the wait, so the flag cannot be raised
  // too early.
  std::thread canceller([&] {
    ASSERT_TRUE(gate->wait_entered());
    ASSERT_TRUE(h.wait_for_log("Waiting for transcription result..."));
    // Queued before the flag is raised: the wait ends on the flag, and its idle state follows them.
    (void)h.bus->send(core::AppEvent::RecordingCancelled{});
    (void)h.bus->send(core::AppEvent::Hotkey{core::HotkeyEvent::Stop});
    core::cancel_flag::cancel_flag()->store(true);
  });
  auto stopped = h.coordinator->stop_recording();
  canceller.join();
  // Opened only after the stop has returned. No transcription could have arrived by then, so it
  // was the flag that ended the wait.
  gate->open();
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(h.ui.states(), (std::vector<std::string>{"recording", "processing", "idle"}));
  EXPECT_FALSE(core::cancel_flag::cancel_flag()->load());
  EXPECT_FALSE(h.coordinator->app_state()->is_processing());
  EXPECT_TRUE(h.sink.contains(util::log::Level::Info, kTarget,
                              "Recording cancelled during processing, skipping transcription"));

  // The events queued during the wait are handled afterwards and find nothing to do.
  std::vector<std::string> events = describe(h.drain_events());
  EXPECT_EQ(events, (std::vector<std::string>{"StateChanged(recording)", "StateChanged(transcribing)",
                                              "RecordingCancelled", "Hotkey", "StateChanged(idle)"}));
  // drain_events() has taken both events off the bus, so they are handed to the coordinator here
  // by hand, in the order they were queued.
  EXPECT_TRUE(h.coordinator->handle_event(core::AppEvent::RecordingCancelled{}).has_value());
  EXPECT_TRUE(h.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Stop}).has_value());
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, "corva::core::coordinator_event_helpers",
                              "Recording cancelled but not recording or processing, ignoring"));
  EXPECT_TRUE(h.sink.contains(util::log::Level::Debug, kTarget, "Hotkey Stop pressed but not recording, ignoring"));
  // Still the three states from before: neither late event caused another UI change.
  EXPECT_EQ(h.ui.states().size(), 3u);
  EXPECT_TRUE(h.desktop.keys->events().empty());
}

TEST_F(RecordingWorkflowTest, TranscriptionFailureSendsTheErrorAndDeliversNothing) {
  h.script_inference_failure("inference exploded");
  h.build();
  dictate();
  auto events = describe(h.drain_events());
  // The size is asserted before indexing, as events[2] would be out of range in a shorter list.
  ASSERT_EQ(events.size(), 4u);
  // A match at position 0 means "starts with". The wording after the prefix is left open.
  EXPECT_EQ(events[2].rfind("Error(", 0), 0u);
  EXPECT_EQ(events[3], "StateChanged(idle)");
  EXPECT_EQ(h.ui.states(), (std::vector<std::string>{"recording", "processing", "idle"}));
  EXPECT_TRUE(h.desktop.keys->events().empty());
}

TEST_F(RecordingWorkflowTest, WithoutPersistenceQueueTheTextIsPastedAndRecovered) {
  h.build();
  // Done after build() and before the dictation, so the job finds no queue to go to and its record
  // is written to the recovery file instead.
  h.coordinator->shutdown_persistence();
  dictate();
  ASSERT_TRUE(h.wait_for_paste());
  EXPECT_EQ(h.desktop.keys->events().size(), 4u);
  std::ifstream recovery(h.data.path() / "persistence_recovery.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(recovery, line));
  EXPECT_NE(line.find(R"("reason":"enqueue failed: Platform error: Persistence queue unavailable: sender missing")"),
            std::string::npos);
  EXPECT_NE(line.find(R"("text":"Hello world.")"), std::string::npos);
  // A second read has to fail: one dictation leaves exactly one line, with no duplicate.
  EXPECT_FALSE(std::getline(recovery, line));
}

TEST_F(RecordingWorkflowTest, CopiedResultPostsTheCopiedNotification) {
  // With this method no key is sent, so the text stays on the pasteboard and the user is notified.
  // The pasted case in the first test posts no notification.
  h.settings.paste_method = core::PasteMethod::None;
  h.build();
  dictate();
  ASSERT_TRUE(h.wait_for_paste());
  EXPECT_EQ(h.notifications.posted(),
            (std::vector<RecordedNotification>{{"Copied", "Transcription copied to clipboard"}}));
  EXPECT_EQ(h.desktop.pasteboard->text(), "Hello world. ");
  // Without a paste keystroke the record is queued when the copy is done.
  h.flush_persistence();
  EXPECT_EQ(HistoryManager::create(h.data.path() / "history.db")->get_recent(10, 0)->size(), 1u);
}

// The RemoteDesktop portal's keyboard as the desktop answers it: refused at the first ask, or
// refused before this paste.
class RefusingPortal final : public platform::KeyEventPoster {
 public:
  // The starting state picks the path. NotAsked lets the paste go on to create_source() and be
  // refused there; Refused stops it earlier, with the message about the permission.
  explicit RefusingPortal(platform::KeyAccess state) : state_(state) {}
  std::unique_ptr<platform::KeyEventSource> create_source() override {
    // The refusal is remembered, so key_access() reports Refused from now on. The null source
    // makes the paste fail with the text of unavailable_reason().
    state_ = platform::KeyAccess::Refused;
    return nullptr;
  }
  platform::KeyAccess key_access() const override { return state_; }
  std::string unavailable_reason() const override {
    return "the desktop refused this program's request to send keys (RemoteDesktop portal)";
  }

 private:
  platform::KeyAccess state_;
};

TEST_F(RecordingWorkflowTest, APasteNoWayDeliversIsCopiedNeverPasted) {
  struct Case {
    std::string name;
    std::shared_ptr<platform::KeyEventPoster> keys;
    std::string failure;
  };
  // Three ways to have no usable keyboard. Just the second gets as far as asking, so it alone
  // reports the portal's own reason. Each case has its own poster, since a RefusingPortal changes
  // state when used.
  const Case cases[] = {
      {"no way offered", std::make_shared<platform::UnavailableKeyEventPoster>("wtype is not installed"),
       "Accessibility permission is missing; cannot post Ctrl+V event"},
      {"refused at this paste", std::make_shared<RefusingPortal>(platform::KeyAccess::NotAsked),
       "the desktop refused this program's request to send keys (RemoteDesktop portal)"},
      {"refused before", std::make_shared<RefusingPortal>(platform::KeyAccess::Refused),
       "Accessibility permission is missing; cannot post Ctrl+V event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness local;
    local.key_events = c.keys;
    local.build();
    ASSERT_TRUE(local.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Start}).has_value());
    ASSERT_TRUE(local.wait_for_all_blocks());
    ASSERT_TRUE(local.coordinator->handle_event(core::AppEvent::Hotkey{core::HotkeyEvent::Stop}).has_value());
    ASSERT_TRUE(local.wait_for_paste());
    EXPECT_TRUE(local.sink.contains_text("Tier ClipboardTransient failed: " + c.failure));
    EXPECT_TRUE(local.sink.contains_text("paste_result=Copied"));
    // This notification differs from the one for PasteMethod::None: a paste was wanted here, so it
    // tells the user how to do it by hand.
    EXPECT_EQ(
        local.notifications.posted(),
        (std::vector<RecordedNotification>{
            {"Copied",
             "Transcription copied to clipboard, not pasted: paste it with Ctrl+V (Ctrl+Shift+V in a terminal)"}}));
    EXPECT_EQ(local.desktop.pasteboard->text(), "Hello world. ");  // left for a manual paste, not put back
    local.flush_persistence();
    // The row is stored even though no keystroke was ever posted, so persistence does not hang on
    // a successful paste.
    EXPECT_EQ(HistoryManager::create(local.data.path() / "history.db")->get_recent(10, 0)->size(), 1u);
  }
}

TEST_F(RecordingWorkflowTest, WithoutContextAwarenessTheJobHasNoWindowContext) {
  h.settings.context_awareness_enabled = false;
  h.build();
  dictate();
  ASSERT_TRUE(h.wait_for_paste());
  h.flush_persistence();
  auto rows = HistoryManager::create(h.data.path() / "history.db")->get_recent(10, 0);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_FALSE(rows->front().window_title.has_value());
  EXPECT_FALSE(rows->front().process_name.has_value());
}

TEST_F(RecordingWorkflowTest, WithoutAudioServiceTheWorkflowOnlyWarns) {
  h.with_audio = false;
  h.build();
  ASSERT_TRUE(h.coordinator->start_recording().has_value());
  EXPECT_TRUE(h.coordinator->app_state()->is_recording());
  ASSERT_TRUE(h.coordinator->stop_recording().has_value());
  // One warning comes from the start and one from the stop; both still succeed and move through
  // their states.
  EXPECT_EQ(h.sink.count("AudioService not found in registry"), 2u);
  EXPECT_EQ(h.ui.states(), (std::vector<std::string>{"recording", "processing", "idle"}));
}

TEST_F(RecordingWorkflowTest, CursorPositionIsCachedTopDown) {
  struct Case {
    platform::ScreenPoint location;
    std::optional<double> height;
    std::pair<std::int32_t, std::int32_t> cached;
  };
  // The y axis is flipped with the screen height, and fractions are cut. First case: 900.9 - 200.2
  // = 700.7 gives 700. Second: with no height known, 1070 is 10 short of a fallback of 1080, and
  // -5.5 becomes -5, so the cut is toward zero.
  const Case cases[] = {
      {{100.7, 200.2}, 900.9, {100, 700}},
      {{-5.5, 10.0}, std::nullopt, {-5, 1070}},
  };
  h.with_audio = false;
  h.build();
  for (const Case& c : cases) {
    h.desktop.cursor->set_mouse_location(c.location);
    h.desktop.cursor->set_main_screen_height(c.height);
    ASSERT_TRUE(h.coordinator->start_recording().has_value());
    EXPECT_EQ(coordinator::get_cached_cursor_position(), c.cached);
    // Ends the recording so that the next case can start one and cache a new position.
    ASSERT_TRUE(h.coordinator->handle_event(core::AppEvent::RecordingCancelled{}).has_value());
  }
}

}  // namespace
}  // namespace corva::delivery
