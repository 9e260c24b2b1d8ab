/*
 * Drives the insertion service on a simulated desktop and checks the tier it reports, the keys it
 * posts, both selections and its log lines. A clipboard paste backs up the old text, writes the
 * new one, reads it back to confirm, posts the chord, watches the clipboard for a while and then
 * restores the backup. A failure before the chord ends in CopyOnly, which leaves the text for a
 * manual paste. Time is simulated, so waits such as 550 ms can be expected exactly. The UI
 * recorder and log sink also receive output from services made inside a test, so loops clear them
 * between cases.
 */
#include "delivery/smart_insertion.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "delivery_sim_fixture.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

using namespace std::chrono_literals;
using core::PasteMethod;
using platform::FocusedWindow;
using platform::Key;
using platform::PostedKeyEvent;
using testing::SimDesktop;
using testing::UiStateRecorder;

constexpr std::string_view kTarget = "corva::services::smart_insert";
// Compared as a whole, so order counts: the modifier goes down first and comes up last, or the
// target would see a bare letter.
const std::vector<PostedKeyEvent> kCtrlV = {
    {Key::Control, true}, {Key::V, true}, {Key::V, false}, {Key::Control, false}};
const std::vector<PostedKeyEvent> kShiftInsert = {
    {Key::Shift, true}, {Key::Insert, true}, {Key::Insert, false}, {Key::Shift, false}};
// The last two strings are what the log prints as class=xterm/XTerm. The title, listed first, does
// not appear in the expected lines.
const FocusedWindow kXTerm{"user@host: ~", "xterm", "XTerm"};
const FocusedWindow kEditor{"notes.txt - Text Editor", "gnome-text-editor", "Gnome-text-editor"};

class SmartInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The level applies to the whole process and one test expects a Debug line, so it is raised
    // here and put back to Info in TearDown().
    util::log::set_max_level(util::log::Level::Debug);
    // Both selections start with different known texts, so a restore can be told from a selection
    // that was left alone and the two cannot be mixed up.
    desktop.pasteboard->set_text("previous");
    desktop.primary->set_text("selected");
  }
  void TearDown() override { util::log::set_max_level(util::log::Level::Info); }

  // The text is six characters long including its trailing space, which is the len=6 seen in the
  // log checks.
  std::expected<InsertionTier, std::string> insert(PasteMethod method, bool keep = false) {
    return service.insert_text_with_method("hello ", method, keep);
  }
  bool logged(util::log::Level level, std::string_view message) const { return sink.contains(level, kTarget, message); }

  SimDesktop desktop;
  // Members are initialised in order of declaration, so desktop has to stay above the service that
  // is built from it.
  SmartInsertService service{desktop.platform()};
  UiStateRecorder ui;
  util::log::CaptureSink sink;
};

TEST_F(SmartInsertionTest, SmartPastePostsCtrlVAndRestoresBothSelectionsAtTheEarliestRestoreTime) {
  std::vector<std::optional<std::string>> during_paste;
  // Samples both selections at the moment V goes down. By the time the call returns they have been
  // restored, so this is where the text can be seen in place for the paste.
  desktop.keys->on_post([this, &during_paste](const PostedKeyEvent& e) {
    if (e.key == Key::V && e.key_down) during_paste = {desktop.pasteboard->text(), desktop.primary->text()};
  });
  auto tier = insert(PasteMethod::Smart);
  ASSERT_TRUE(tier.has_value());
  EXPECT_EQ(*tier, InsertionTier::ClipboardTransient);
  EXPECT_EQ(desktop.keys->events(), kCtrlV);
  EXPECT_EQ(during_paste, (std::vector<std::optional<std::string>>{"hello ", "hello "}));
  EXPECT_EQ(desktop.pasteboard->text(), "previous");
  EXPECT_EQ(desktop.pasteboard->writes(), (std::vector<std::string>{"hello ", "previous"}));
  EXPECT_EQ(desktop.primary->text(), "selected");
  EXPECT_EQ(desktop.primary->writes(), (std::vector<std::string>{"hello ", "selected"}));
  // A paste that went through is silent: the "copied" state belongs to CopyOnly.
  EXPECT_TRUE(ui.states().empty());
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: Processing text insertion (len=6, method=Smart)"));
  EXPECT_TRUE(logged(util::log::Level::Info,
                     "SmartInsertService: Smart: focused window unknown -> ClipboardTransient with Ctrl+V"));
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: Selected strategy: ClipboardTransient"));
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: Simulating Ctrl+V via XTest"));
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: primary_restore=restored"));
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: pre_paste_confirm=ready wait_ms=0"));
  EXPECT_TRUE(logged(util::log::Level::Info, "[stage-timing] clipboard_set->confirm_ready_ms=0"));
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: clipboard_restore=restored wait_ms=550"));
  EXPECT_TRUE(logged(util::log::Level::Debug, "SmartInsertService: ClipboardTransient completed (silent)"));
  // The whole sleep is the wait before the restore. The confirm succeeded on its first read and
  // added 0 ms.
  EXPECT_EQ(desktop.sleeper->total_slept(), 550ms);
}

TEST_F(SmartInsertionTest, EachPasteMethodUsesItsTier) {
  struct Case {
    PasteMethod method;
    InsertionTier tier;
    bool keystrokes;
    bool copied_state;
    std::vector<std::string> typed;
  };
  // NativeInjection shares the clipboard tier with the three paste methods. Direct types the text
  // without a chord, and None copies it and is the one case here to report "copied".
  const Case cases[] = {
      {PasteMethod::Smart, InsertionTier::ClipboardTransient, true, false, {}},
      {PasteMethod::CtrlV, InsertionTier::ClipboardTransient, true, false, {}},
      {PasteMethod::ShiftInsert, InsertionTier::ClipboardTransient, true, false, {}},
      {PasteMethod::NativeInjection, InsertionTier::ClipboardTransient, true, false, {}},
      {PasteMethod::Direct, InsertionTier::DirectInjection, false, false, {"hello "}},
      {PasteMethod::None, InsertionTier::CopyOnly, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::debug_name(c.method)));
    SimDesktop fresh;
    fresh.pasteboard->set_text("previous");
    SmartInsertService local(fresh.platform());
    ui.clear();
    auto tier = local.insert_text_with_method("hello ", c.method, false);
    ASSERT_TRUE(tier.has_value());
    EXPECT_EQ(*tier, c.tier);
    EXPECT_EQ(fresh.keys->events().empty(), !c.keystrokes);
    EXPECT_EQ(fresh.keys->typed(), c.typed);
    EXPECT_EQ(ui.states(), c.copied_state ? std::vector<std::string>{"copied"} : std::vector<std::string>{});
    // "previous" has two causes: the clipboard tier put it back, while Direct never replaced it.
    EXPECT_EQ(fresh.pasteboard->text(), c.copied_state ? "hello " : "previous");
  }
}

TEST_F(SmartInsertionTest, PasteKeysFollowTheMethodAndForSmartTheFocusedWindow) {
  struct Case {
    PasteMethod method;
    std::optional<FocusedWindow> window;
    std::vector<PostedKeyEvent> keys;
    std::string choice_line;  // empty: the method fixes the keys and no window is asked
  };
  // Smart and NativeInjection choose by window class: terminals get Shift+Insert, others Ctrl+V.
  // The last two rows pair a fixed method with the window that would call for the opposite chord,
  // to show that the window is ignored.
  const Case cases[] = {
      {PasteMethod::Smart, kXTerm, kShiftInsert,
       "SmartInsertService: Smart: focused window class=xterm/XTerm (terminal) -> ClipboardTransient with "
       "Shift+Insert"},
      {PasteMethod::Smart, FocusedWindow{"~", "gnome-terminal-server", "Gnome-terminal"}, kShiftInsert,
       "SmartInsertService: Smart: focused window class=gnome-terminal-server/Gnome-terminal (terminal) -> "
       "ClipboardTransient with Shift+Insert"},
      {PasteMethod::Smart, FocusedWindow{"kitty", "kitty", "kitty"}, kShiftInsert,
       "SmartInsertService: Smart: focused window class=kitty/kitty (terminal) -> ClipboardTransient with "
       "Shift+Insert"},
      {PasteMethod::Smart, kEditor, kCtrlV,
       "SmartInsertService: Smart: focused window class=gnome-text-editor/Gnome-text-editor (not a terminal) -> "
       "ClipboardTransient with Ctrl+V"},
      {PasteMethod::NativeInjection, FocusedWindow{"", "konsole", "konsole"}, kShiftInsert,
       "SmartInsertService: NativeInjection: focused window class=konsole/konsole (terminal) -> ClipboardTransient "
       "with Shift+Insert"},
      {PasteMethod::CtrlV, kXTerm, kCtrlV, ""},
      {PasteMethod::ShiftInsert, kEditor, kShiftInsert, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::debug_name(c.method)) + " " + (c.window ? c.window->class_name : "none"));
    SimDesktop fresh;
    fresh.window->set(c.window);
    SmartInsertService local(fresh.platform());
    sink.clear();
    // Comparing the std::expected with a tier also fails if it holds an error, so no separate
    // has_value() check is needed.
    ASSERT_EQ(local.insert_text_with_method("hello ", c.method, false), InsertionTier::ClipboardTransient);
    EXPECT_EQ(fresh.keys->events(), c.keys);
    // The window is asked once when the choice depends on it and not at all when the method fixes
    // the keys.
    EXPECT_EQ(fresh.window->queries(), c.choice_line.empty() ? 0 : 1);
    if (!c.choice_line.empty()) {
      EXPECT_TRUE(logged(util::log::Level::Info, c.choice_line));
    }
    const std::string_view name = c.keys == kShiftInsert ? "Shift+Insert" : "Ctrl+V";
    EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: Simulating " + std::string(name) + " via XTest"));
  }
}

// A desktop that never tells the focused window (Wayland) gets the chord that pastes everywhere.
TEST_F(SmartInsertionTest, AnUnknownWindowGetsTheDesktopsChordForUnknownWindows) {
  // A copy of the platform description is altered before the service is built from it. Left
  // unchanged, an unknown window gets Ctrl+V, as the first test shows.
  auto platform = desktop.platform();
  platform.unknown_window_keystroke = PasteKeystroke::ShiftInsert;
  SmartInsertService local(platform);
  ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, false), InsertionTier::ClipboardTransient);
  EXPECT_EQ(desktop.keys->events(), kShiftInsert);
  // The first write is the dictated text; the restore adds a later one, so the whole list is not
  // compared here.
  EXPECT_EQ(desktop.primary->writes().front(), "hello ");
  EXPECT_TRUE(logged(util::log::Level::Info,
                     "SmartInsertService: Smart: focused window unknown -> ClipboardTransient with Shift+Insert"));
}

// Where no program may set the PRIMARY selection (KWin's data-control) the CLIPBOARD alone serves.
TEST_F(SmartInsertionTest, WithoutAPrimarySelectionTheClipboardAloneIsUsedAndPutBack) {
  auto platform = desktop.platform();
  // A null selection is valid and is skipped for both the write and the restore. A selection that
  // is present but cannot be opened is a failure instead, as the "primary open" case further down
  // shows.
  platform.primary_selection = nullptr;
  SmartInsertService local(platform);
  ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, false), InsertionTier::ClipboardTransient);
  EXPECT_EQ(desktop.keys->events(), kCtrlV);
  EXPECT_EQ(desktop.pasteboard->writes(), (std::vector<std::string>{"hello ", "previous"}));
}

TEST_F(SmartInsertionTest, DirectTypesTheTextAndLeavesBothSelectionsAlone) {
  auto tier = insert(PasteMethod::Direct);
  ASSERT_EQ(tier, InsertionTier::DirectInjection);
  EXPECT_EQ(desktop.keys->typed(), std::vector<std::string>{"hello "});
  // Typed text is recorded apart from posted chords, so events() stays empty even though keys were
  // pressed.
  EXPECT_TRUE(desktop.keys->events().empty());
  EXPECT_TRUE(desktop.pasteboard->writes().empty());
  EXPECT_TRUE(desktop.primary->writes().empty());
  EXPECT_TRUE(ui.states().empty());
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: Selected strategy: DirectInjection"));
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: Typing 6 characters as key presses via XTest"));
}

TEST_F(SmartInsertionTest, DirectFailuresFallBackToCopyOnlyWithOneWarning) {
  struct Case {
    std::string name;
    std::function<void(SimDesktop&)> arrange;
    std::string failure;
  };
  // The cases break the three steps in turn: the permission check, creating the event source, and
  // the typing itself. Each must surface its own reason in the warning.
  const Case cases[] = {
      {"accessibility", [](SimDesktop& d) { *d.accessibility = false; },
       "Accessibility permission is missing; cannot type the text"},
      {"event source", [](SimDesktop& d) { d.keys->set_source_fails(true); }, "Failed to create X11 event source"},
      {"typing", [](SimDesktop& d) { d.keys->set_typing_failure("no spare key code"); }, "no spare key code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    c.arrange(fresh);
    SmartInsertService local(fresh.platform());
    sink.clear();
    ui.clear();
    ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Direct, false), InsertionTier::CopyOnly);
    // All records are counted, whatever their target or text, so a second warning about the same
    // failure would be caught.
    const auto records = sink.records();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const util::log::Record& r) { return r.level == util::log::Level::Warn; }),
              1);
    EXPECT_TRUE(
        logged(util::log::Level::Warn, "Tier DirectInjection failed: " + c.failure + ". Falling back to CopyOnly."));
    EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: CopyOnly executed -> Triggering notification"));
    // Direct writes nothing to the pasteboard itself, so the text found here was put there by the
    // fallback.
    EXPECT_EQ(fresh.pasteboard->text(), "hello ");
    EXPECT_EQ(ui.states(), std::vector<std::string>{"copied"});
  }
}

TEST_F(SmartInsertionTest, NoneTakesNoBackupAndPostsNothing) {
  ASSERT_EQ(insert(PasteMethod::None), InsertionTier::CopyOnly);
  // The backup is what would need a read. CopyOnly leaves the new text in place, so there is
  // nothing to save and no event source to create.
  EXPECT_EQ(desktop.pasteboard->read_count(), 0);
  EXPECT_TRUE(desktop.keys->events().empty());
  EXPECT_EQ(desktop.keys->sources_created(), 0);
}

TEST_F(SmartInsertionTest, OverwriteBeforeThePasteFallsBackAfterTheConfirmLimit) {
  // The service's own first write triggers the overwrite, so the confirm keeps reading foreign
  // text until its 200 ms are used up. Posting the chord then would paste someone else's content.
  desktop.pasteboard->overwrite_after_next_write("someone else");
  ASSERT_EQ(insert(PasteMethod::Smart), InsertionTier::CopyOnly);
  EXPECT_TRUE(
      logged(util::log::Level::Info, "SmartInsertService: pre_paste_confirm=clipboard_overwritten wait_ms=200"));
  EXPECT_TRUE(logged(util::log::Level::Warn,
                     "Tier ClipboardTransient failed: pre-paste clipboard overwritten before paste hotkey. Falling "
                     "back to CopyOnly."));
  EXPECT_TRUE(desktop.keys->events().empty());
  // The first write is the clipboard tier's and the second comes from the CopyOnly fallback.
  // "previous" is not written back, as that would take the text away from the user.
  EXPECT_EQ(desktop.pasteboard->writes(), (std::vector<std::string>{"hello ", "hello "}));
  EXPECT_EQ(desktop.pasteboard->text(), "hello ");
  EXPECT_EQ(ui.states(), std::vector<std::string>{"copied"});
}

TEST_F(SmartInsertionTest, ConfirmFailuresNameWhatTheLastReadSaw) {
  struct Case {
    int failing_reads;  // the backup read is the first
    std::string log_line;
    std::string failure;
  };
  // Of 9 failing reads the backup uses one, which leaves eight for the confirm; the wait then ends
  // as a plain timeout with no error to quote. With -1 the reads go on failing, so the last error,
  // "busy", is named. In both cases a failed backup does not stop the attempt.
  const Case cases[] = {
      {9, "SmartInsertService: pre_paste_confirm=timeout wait_ms=200", "pre-paste clipboard confirm timed out"},
      {-1, "SmartInsertService: pre_paste_confirm=clipboard_unavailable wait_ms=200 err=busy",
       "pre-paste clipboard unavailable before hotkey: busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    SimDesktop fresh;
    fresh.pasteboard->set_text("previous");
    fresh.pasteboard->set_read_failure("busy", c.failing_reads);
    SmartInsertService local(fresh.platform());
    sink.clear();
    ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, false), InsertionTier::CopyOnly);
    EXPECT_TRUE(logged(util::log::Level::Info, c.log_line));
    EXPECT_TRUE(
        logged(util::log::Level::Warn, "Tier ClipboardTransient failed: " + c.failure + ". Falling back to CopyOnly."));
    EXPECT_TRUE(fresh.keys->events().empty());
  }
}

TEST_F(SmartInsertionTest, TransientFailuresBeforeTheKeystrokeLeaveTheTextForAManualPaste) {
  struct Case {
    std::string name;
    std::function<void(SimDesktop&)> arrange;
    std::string failure;
  };
  // Each case breaks one step ahead of the keystroke. The write failures are limited to one, so
  // the clipboard write that CopyOnly makes afterwards succeeds. A failing PRIMARY selection ends
  // the clipboard tier too, but not the fallback.
  const Case cases[] = {
      {"accessibility", [](SimDesktop& d) { *d.accessibility = false; },
       "Accessibility permission is missing; cannot post Ctrl+V event"},
      {"accessibility in a terminal",
       [](SimDesktop& d) {
         *d.accessibility = false;
         // With a terminal focused the same refusal names Shift+Insert, so the chord has been
         // chosen before the permission is checked.
         d.window->set(kXTerm);
       },
       "Accessibility permission is missing; cannot post Shift+Insert event"},
      {"event source", [](SimDesktop& d) { d.keys->set_source_fails(true); }, "Failed to create X11 event source"},
      {"keys not taken", [](SimDesktop& d) { d.keys->set_chord_failure("the desktop refused the keys"); },
       "the desktop refused the keys"},
      {"first write", [](SimDesktop& d) { d.pasteboard->set_write_failure("locked", 1); }, "locked"},
      {"primary open", [](SimDesktop& d) { d.primary->set_open_failure("no selection"); }, "no selection"},
      {"primary write", [](SimDesktop& d) { d.primary->set_write_failure("taken", 1); }, "taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    fresh.pasteboard->set_text("previous");
    c.arrange(fresh);
    SmartInsertService local(fresh.platform());
    sink.clear();
    ui.clear();
    ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, false), InsertionTier::CopyOnly);
    EXPECT_TRUE(
        logged(util::log::Level::Warn, "Tier ClipboardTransient failed: " + c.failure + ". Falling back to CopyOnly."));
    // No partial chord may be left behind: a modifier pressed without its release would stay down.
    EXPECT_TRUE(fresh.keys->events().empty());
    EXPECT_EQ(fresh.pasteboard->text(), "hello ");  // the previous text is not put back
    EXPECT_EQ(ui.states(), std::vector<std::string>{"copied"});
  }
}

TEST_F(SmartInsertionTest, UnopenablePasteboardIsTheOnlyOutwardError) {
  // Opening fails for the clipboard tier and again for the CopyOnly fallback. With no tier left,
  // the error goes to the caller and no "copied" state is sent.
  desktop.pasteboard->set_open_failure("no pasteboard");
  auto tier = insert(PasteMethod::Smart);
  ASSERT_FALSE(tier.has_value());
  EXPECT_EQ(tier.error(), "no pasteboard");
  EXPECT_TRUE(
      logged(util::log::Level::Warn, "Tier ClipboardTransient failed: no pasteboard. Falling back to CopyOnly."));
  EXPECT_TRUE(ui.states().empty());
}

TEST_F(SmartInsertionTest, NonTextContentIsPastedOverAndNotRestored) {
  // Both settings paste and leave the same pasteboard. They differ in the two warnings, which make
  // sense only when a restore was wanted, so they are expected for keep=false alone.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    SimDesktop fresh;
    fresh.pasteboard->set_non_text();
    SmartInsertService local(fresh.platform());
    sink.clear();
    ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, keep), InsertionTier::ClipboardTransient);
    EXPECT_EQ(fresh.keys->events(), kCtrlV);
    // Nothing readable as text was saved, so there is no backup to write and the pasted text
    // stays.
    EXPECT_EQ(fresh.pasteboard->text(), "hello ");
    EXPECT_EQ(logged(util::log::Level::Warn,
                     "SmartInsertService: Clipboard restore is text-only in MVP. Non-text clipboard content may not be "
                     "restorable: the pasteboard holds no plain text"),
              !keep);
    EXPECT_EQ(logged(util::log::Level::Warn,
                     "SmartInsertService: Clipboard restore skipped because original clipboard was non-text or "
                     "unavailable"),
              !keep);
  }
}

TEST_F(SmartInsertionTest, KeepInClipboardPastesWithoutRestore) {
  ASSERT_EQ(insert(PasteMethod::Smart, true), InsertionTier::ClipboardTransient);
  EXPECT_EQ(desktop.keys->events(), kCtrlV);
  EXPECT_EQ(desktop.pasteboard->text(), "hello ");
  // A single write means that the text was set and never replaced; PRIMARY keeps it as well.
  EXPECT_EQ(desktop.pasteboard->writes().size(), 1u);
  EXPECT_EQ(desktop.primary->text(), "hello ");
  // Searches for the start of the line, so any outcome of a restore, even a skipped one, would
  // fail the check.
  EXPECT_FALSE(sink.contains_text("clipboard_restore="));
  EXPECT_FALSE(sink.contains_text("primary_restore="));
}

TEST_F(SmartInsertionTest, PrimaryIsPutBackWithTheClipboardOnlyWhileItStillHoldsTheText) {
  struct Case {
    std::string name;
    std::function<void(SimDesktop&)> arrange;
    std::optional<std::string> primary_after;
    std::string line;  // empty: no primary_restore line
  };
  // The clipboard would be restored at 550 ms, so a change at 300 ms falls inside the watch. A new
  // user selection is kept and logged. An empty selection has no backup, so the text stays. When
  // the user copies something, the clipboard restore is given up and PRIMARY is left with the
  // text, without a log line.
  const Case cases[] = {
      {"user selected text meanwhile",
       [](SimDesktop& d) { d.primary->schedule_text(d.steady_start() + 300ms, "user selection"); }, "user selection",
       "SmartInsertService: primary_restore=skipped(user_changed_selection)"},
      {"nothing selected before", [](SimDesktop& d) { d.primary->clear(); }, "hello ", ""},
      {"user copied meanwhile",
       [](SimDesktop& d) { d.pasteboard->schedule_text(d.steady_start() + 300ms, "user copy"); }, "hello ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    fresh.pasteboard->set_text("previous");
    fresh.primary->set_text("selected");
    // Runs after both texts are set, so that a case can undo one of them, as the clear() does.
    c.arrange(fresh);
    SmartInsertService local(fresh.platform());
    sink.clear();
    ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, false), InsertionTier::ClipboardTransient);
    EXPECT_EQ(fresh.primary->text(), c.primary_after);
    if (c.line.empty()) {
      EXPECT_FALSE(sink.contains_text("primary_restore="));
    } else {
      EXPECT_TRUE(logged(util::log::Level::Info, c.line));
    }
  }
}

TEST_F(SmartInsertionTest, UserCopyAfterThePasteWinsAfterTwoMismatchingReads) {
  // The copy shows at 300 ms. The read at that moment is the first mismatch and the one at 325 ms
  // the second, which reaches the required streak and gives wait_ms=325.
  desktop.pasteboard->schedule_text(desktop.steady_start() + 300ms, "user copy");
  ASSERT_EQ(insert(PasteMethod::Smart), InsertionTier::ClipboardTransient);
  EXPECT_TRUE(logged(util::log::Level::Info,
                     "SmartInsertService: clipboard_restore=skipped(user_changed_clipboard) wait_ms=325 "
                     "mismatch_streak=2 required_streak=2"));
  EXPECT_EQ(desktop.pasteboard->text(), "user copy");
}

TEST_F(SmartInsertionTest, OneMismatchingReadResetsTheStreak) {
  const auto start = desktop.steady_start();
  // The foreign text is visible from 100 to 110 ms. The read at 100 ms sees it, the next one finds
  // "hello " again, and the streak starts over, so the restore still comes at 550 ms.
  desktop.pasteboard->schedule_text(start + 100ms, "flicker");
  desktop.pasteboard->schedule_text(start + 110ms, "hello ");
  ASSERT_EQ(insert(PasteMethod::Smart), InsertionTier::ClipboardTransient);
  EXPECT_TRUE(logged(util::log::Level::Info, "SmartInsertService: clipboard_restore=restored wait_ms=550"));
  EXPECT_EQ(desktop.pasteboard->text(), "previous");
}

TEST_F(SmartInsertionTest, RestoreEndsOnUnavailableReadTimeoutOrFailedWrite) {
  struct Case {
    std::string name;
    std::function<void(SimDesktop&)> after_paste;
    util::log::Level level;
    std::string line;
    std::string left_on_pasteboard;
  };
  // An unreadable clipboard ends the watch at the first read, with no second one needed. In the
  // timeout case a read moves the clock by 1300 ms and a 25 ms pause makes 1325; the text is then
  // left although nobody changed it. In the last case the watch succeeds and the restoring write
  // is refused.
  const Case cases[] = {
      {"unavailable", [](SimDesktop& d) { d.pasteboard->set_read_failure("gone", 1); }, util::log::Level::Info,
       "SmartInsertService: clipboard_restore=skipped(user_changed_clipboard) wait_ms=0 "
       "reason=clipboard_unavailable err=gone",
       "hello "},
      {"timeout", [](SimDesktop& d) { d.pasteboard->set_read_hook([c = d.clock] { c->advance(1300ms); }); },
       util::log::Level::Info, "SmartInsertService: clipboard_restore=timeout wait_ms=1325", "hello "},
      {"write", [](SimDesktop& d) { d.pasteboard->set_write_failure("denied", 1); }, util::log::Level::Warn,
       "SmartInsertService: Failed to restore clipboard text backup: denied", "hello "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDesktop fresh;
    fresh.pasteboard->set_text("previous");
    fresh.keys->on_post([&fresh, &c](const PostedKeyEvent& e) {
      // Control going up is the last event of the chord. Arming the fault here spares the backup,
      // the first write and the confirm, so only the restore phase meets it.
      if (e.key == Key::Control && !e.key_down) c.after_paste(fresh);
    });
    SmartInsertService local(fresh.platform());
    sink.clear();
    // The chord has already been posted, so trouble with the restore does not change the reported
    // tier and causes no fallback to CopyOnly.
    ASSERT_EQ(local.insert_text_with_method("hello ", PasteMethod::Smart, false), InsertionTier::ClipboardTransient);
    EXPECT_TRUE(logged(c.level, c.line));
    EXPECT_EQ(fresh.pasteboard->text(), c.left_on_pasteboard);
  }
}

}  // namespace
}  // namespace corva::delivery
