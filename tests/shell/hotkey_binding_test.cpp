// Normalisation, the registration procedure, the start-up registration, change_binding with its
// roll-back, and the other hotkey commands, on the sim global shortcuts.

#include "hotkey_fixture.hpp"
#include "shell/hotkey_binding.hpp"
#include "shell/hotkey_commands.hpp"
#include "shell/hotkey_registration.hpp"
#include "shell/hotkey_status.hpp"

namespace corva::shell::hotkey::testing {
namespace {

using core::RecordingMode;
using Strings = std::vector<std::string>;

// The fixture's lock_coordinator fails with util::POISONED_LOCK_TEXT while poisoned is set. The
// tests compare the whole text a command returns for that, so the wording in front of the lock
// error counts too.
const std::string kPoisoned = "Failed to lock coordinator: poisoned lock: another task failed inside";

// The rewriting works on substrings, not on whole key names: "optionx+commandy" becomes
// "altx+cmdy". Case is folded, but spaces stay, so " Ctrl + K " keeps its blanks, and empty text
// stays empty.
TEST(NormalizeHotkeyText, RewritesMacModifierNamesAnywhere) {
  // The left and right forms have to go as a whole. If plain "option" were replaced first,
  // "RightOption+Space" would end as "rightalt+space" instead of "alt+space".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Option+Space", "alt+space"},     {"RightOption+Space", "alt+space"}, {"leftopt+space", "alt+space"},
      {"rightopt+k", "alt+k"},           {"LeftOption+k", "alt+k"},          {"Command+Shift+A", "cmd+shift+a"},
      {"rightcommand+k", "cmd+k"},       {"leftcommand+k", "cmd+k"},         {"ctrl+escape", "ctrl+escape"},
      {"optionx+commandy", "altx+cmdy"}, {" Ctrl + K ", " ctrl + k "},       {"", ""},
  };
  for (const auto& [text, normalized] : cases) EXPECT_EQ(normalize_hotkey_text(text), normalized) << text;
}

class HotkeyBindingTest : public HotkeyTest {
 protected:
  // The list comes back in a fixed order that the tests compare as well: the primary hotkey first,
  // then the cancel shortcut.
  Strings registered() const { return shortcuts->registered(); }
};

TEST_F(HotkeyBindingTest, RegistrationReplacesEverythingWithTheHotkeyAndTheCancelShortcut) {
  // Each pass registers on top of the one before. The list staying at two entries shows that the
  // old pair is dropped first, and the three spellings all end as alt+space.
  for (const char* text : {"Option+Space", "RightOption+Space", "leftopt+space"}) {
    ASSERT_TRUE(register_global_hotkey_impl(*shell, text, bus)) << text;
    EXPECT_EQ(registered(), (Strings{"alt+space", "ctrl+escape"}));
  }
  ASSERT_TRUE(register_global_hotkey_impl(*shell, "Command+Shift+A", bus));
  // The service lists its own canonical form: "Command+Shift+A" is sanitized to cmd+shift+a, and
  // parsing turns that into shift+super+a. Failures set on the sim use this form as well.
  EXPECT_EQ(registered(), (Strings{"shift+super+a", "ctrl+escape"}));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Updating global hotkey to: Command+Shift+A"));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Sanitized hotkey string: cmd+shift+a"));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Registering cancel shortcut (macOS): ctrl+escape"));
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, kLogTarget, "Cancel shortcut registered successfully: ctrl+escape"));
}

// Parsing the text and locking the coordinator both come before the old shortcuts are removed, so
// an error in either leaves the user with the working pair.
TEST_F(HotkeyBindingTest, FailuresBeforeUnregisteringLeaveTheShortcutsAlone) {
  ASSERT_TRUE(register_global_hotkey_impl(*shell, "option+space", bus));
  // Taken after the good registration, whose own unregistering is therefore not counted below.
  const int unregisters = shortcuts->unregister_calls();
  auto invalid = register_global_hotkey_impl(*shell, "ctrl+hyperkey", bus);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(),
            "Invalid hotkey format: unknown key name \"hyperkey\". Use combinations like 'Alt+Space'.");
  // The next text, ctrl+k, parses, so the error can come only from the lock.
  poisoned = true;
  auto locked = register_global_hotkey_impl(*shell, "ctrl+k", bus);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), kPoisoned);
  EXPECT_EQ(shortcuts->unregister_calls(), unregisters);
  EXPECT_EQ(registered(), (Strings{"alt+space", "ctrl+escape"}));
}

// The three service calls run in the order unregister, primary hotkey, cancel shortcut. Each part
// below lets one of them fail, and what remains registered shows how far the procedure got.
TEST_F(HotkeyBindingTest, ServiceFailuresOfEachStep) {
  ASSERT_TRUE(register_global_hotkey_impl(*shell, "option+space", bus));
  // This failure is used up by one call: the next registration gets past unregistering and stops
  // at the primary hotkey.
  shortcuts->fail_next_unregister("server gone");
  EXPECT_EQ(register_global_hotkey_impl(*shell, "ctrl+k", bus).error(), "Failed to unregister shortcuts: server gone");
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kLogTarget, "Failed to unregister shortcuts: server gone"));

  shortcuts->set_register_failure("ctrl+k", "taken");
  EXPECT_EQ(register_global_hotkey_impl(*shell, "ctrl+k", bus).error(), "Failed to register shortcut: taken");
  // The old pair went before ctrl+k was tried, and this function does not put it back. Restoring
  // the previous hotkey is left to change_binding.
  EXPECT_TRUE(registered().empty());  // not even the cancel shortcut

  // A different primary, alt+k, is used so that the procedure reaches the cancel shortcut. The
  // primary registered just before stays when that last step fails.
  shortcuts->set_register_failure("ctrl+escape", "taken too");
  EXPECT_EQ(register_global_hotkey_impl(*shell, "alt+k", bus).error(), "Failed to register cancel shortcut: taken too");
  EXPECT_EQ(registered(), (Strings{"alt+k"}));
}

TEST_F(HotkeyBindingTest, BlankHotkeysKeepOnlyTheCancelShortcut) {
  for (const char* text : {"", "   "}) {
    // The primary is registered afresh in each pass; otherwise the second blank text would find
    // nothing to remove and prove nothing.
    ASSERT_TRUE(register_global_hotkey_impl(*shell, "option+space", bus));
    ASSERT_TRUE(update_global_hotkey(*shell, text, bus));
    EXPECT_EQ(registered(), (Strings{"ctrl+escape"}));
  }
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, kLogTarget, "Primary hotkey cleared; keeping cancel shortcut active"));
  ASSERT_TRUE(register_global_hotkey_impl(*shell, "option+space", bus));
  // Suspending ends in the same state as a blank hotkey, but the stored setting is untouched. That
  // is how resume_binding can bring back option+space without being given a text.
  ASSERT_TRUE(suspend_binding(*shell));
  EXPECT_EQ(registered(), (Strings{"ctrl+escape"}));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Suspending primary hotkey binding on macOS"));
  ASSERT_TRUE(resume_binding(*shell));
  EXPECT_EQ(registered(), (Strings{"alt+space", "ctrl+escape"}));
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, kLogTarget, "Resuming primary hotkey binding on macOS: option+space"));
  EXPECT_EQ(coordinator.updates, 0);  // none of these saves
}

// At start-up a blank hotkey skips the registration procedure altogether, unlike
// update_global_hotkey, which still registers the cancel shortcut for blank text.
TEST_F(HotkeyBindingTest, StartupRegistration) {
  ASSERT_TRUE(initialize_startup_hotkey(*shell, bus));
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, kLogTarget, "Registering startup hotkey via Plugin (macOS): option+space"));
  EXPECT_EQ(registered(), (Strings{"alt+space", "ctrl+escape"}));

  // The fixture's lock callback reaches the coordinator through the fixture object, so assigning a
  // new one in place is enough for the next call to read the blank hotkey.
  HotkeyTest::coordinator = FakeCoordinator(settings_with("", RecordingMode::PushToTalk));
  (void)shortcuts->unregister_all();
  // Counted after the clean-up call above, so an equal count later means start-up itself
  // unregistered nothing.
  const int unregisters = shortcuts->unregister_calls();
  ASSERT_TRUE(initialize_startup_hotkey(*shell, bus));
  EXPECT_TRUE(registered().empty());  // not even the cancel shortcut
  EXPECT_EQ(shortcuts->unregister_calls(), unregisters);
}

// The text the user typed is what gets saved and returned, "Command+Shift+A"; only the service
// sees the canonical shift+super+a. The settings page can thus show the hotkey as it was entered.
TEST_F(HotkeyBindingTest, ChangeBindingRegistersAndSavesTheTextAsRequested) {
  auto reply = change_binding(*shell, "Command+Shift+A");
  ASSERT_TRUE(reply);
  // Comparing the dumped text also pins the order of the keys and that "error" is sent as null
  // rather than left out.
  EXPECT_EQ(
      to_json(*reply).dump(),
      R"({"success":true,"binding":{"id":"main","current_binding":"Command+Shift+A","default_binding":"option+space"},"error":null})");
  ASSERT_TRUE(coordinator.saved);
  EXPECT_EQ(coordinator.saved->hotkey, "Command+Shift+A");
  EXPECT_EQ(registered(), (Strings{"shift+super+a", "ctrl+escape"}));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Hotkey validation passed for: 'Command+Shift+A'"));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Hotkey setting updated successfully"));

  // The reset goes back to default_binding, whatever was saved before, and answers with a binding
  // like an ordinary change.
  auto reset = reset_binding(*shell);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->binding->current_binding, "option+space");
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Resetting hotkey binding to default"));
}

// Pages that show the hotkey or the mode follow "settings-changed": every saved change sends the
// whole record, a refused one sends nothing.
TEST_F(HotkeyBindingTest, SavedHotkeyAndModeChangesAreBroadcast) {
  // Collects one field from each broadcast, in order, as JSON text; that is why the expected
  // strings carry their own quotes. A payload without the field makes at() throw and the test
  // fail.
  const auto broadcast_values = [this](const char* key) {
    std::vector<std::string> values;
    for (const auto& event : shell->events_named("settings-changed")) values.push_back(event.payload.at(key).dump());
    return values;
  };
  ASSERT_TRUE(change_binding(*shell, "ctrl+k"));
  ASSERT_TRUE(reset_binding(*shell));
  EXPECT_EQ(broadcast_values("hotkey"), (Strings{R"("ctrl+k")", R"("option+space")"}));
  shell->clear_events();

  ASSERT_TRUE(change_recording_mode(*shell, "toggle"));
  EXPECT_EQ(broadcast_values("recording_mode"), (Strings{R"("toggle")"}));
  shell->clear_events();

  // An unknown mode is refused before saving. The two calls after it have valid input and fail in
  // the save itself, so both ways of being refused are covered.
  EXPECT_FALSE(change_recording_mode(*shell, "sideways"));
  coordinator.save_error = "read-only";
  EXPECT_FALSE(change_recording_mode(*shell, "push_to_talk"));
  // For a failed save change_binding still returns a reply, with success false, whereas
  // change_recording_mode returns an error.
  EXPECT_FALSE(change_binding(*shell, "ctrl+j")->success);
  EXPECT_TRUE(shell->events_named("settings-changed").empty());
}

TEST_F(HotkeyBindingTest, ChangeBindingWithBlankTextChangesNothing) {
  ASSERT_TRUE(register_global_hotkey_impl(*shell, "option+space", bus));
  // A copy of the log, not just the current list: removing and re-registering the same pair would
  // leave the list equal but not the log.
  const auto before = shortcuts->registration_log();
  auto reply = change_binding(*shell, "  ");
  ASSERT_TRUE(reply);
  EXPECT_EQ(to_json(*reply).dump(), R"({"success":false,"binding":null,"error":"Hotkey cannot be empty"})");
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kLogTarget, "Hotkey validation failed: input is empty"));
  EXPECT_EQ(shortcuts->registration_log(), before);
  EXPECT_EQ(coordinator.updates, 0);
}

// Registration comes before saving. By the time ctrl+k is refused the old pair is already gone, so
// change_binding registers the previous hotkey again and leaves the settings alone.
TEST_F(HotkeyBindingTest, ChangeBindingRollsBackAFailedRegistration) {
  ASSERT_TRUE(initialize_startup_hotkey(*shell, bus));
  shortcuts->set_register_failure("ctrl+k", "taken");
  auto reply = change_binding(*shell, "ctrl+k");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (BindingResponse{false, std::nullopt,
                                     "Failed to update macOS global shortcut: Failed to register shortcut: taken"}));
  EXPECT_EQ(registered(), (Strings{"alt+space", "ctrl+escape"}));
  EXPECT_EQ(coordinator.updates, 0);

  // The refusal of ctrl+k is still in force, so now both the new hotkey and the return to
  // option+space fail. The reply then carries both reasons, the registration error first.
  shortcuts->set_register_failure("alt+space", "gone");
  reply = change_binding(*shell, "ctrl+k");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error,
            "Failed to update hotkey: Failed to register shortcut: taken. Rollback failed: Failed to "
            "register shortcut: gone");
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kLogTarget,
                            "Failed to rollback previous hotkey 'option+space' after registration error: Failed to "
                            "register shortcut: gone"));
}

// Here ctrl+k registers and only the save fails, so the rollback has to replace a working shortcut
// with the previous one.
TEST_F(HotkeyBindingTest, ChangeBindingRollsBackAFailedSave) {
  ASSERT_TRUE(initialize_startup_hotkey(*shell, bus));
  coordinator.save_error = "disk full";
  // Built with the error type's own display(), so the test does not depend on how a settings error
  // is worded.
  const std::string save_text = core::CorvaError::SettingsError("disk full").display();
  auto reply = change_binding(*shell, "ctrl+k");
  ASSERT_TRUE(reply);
  EXPECT_EQ(to_json(*reply)["binding"], nullptr);
  EXPECT_EQ(*reply, (BindingResponse{false, std::nullopt, "Failed to update settings: " + save_text}));
  EXPECT_EQ(registered(), (Strings{"alt+space", "ctrl+escape"}));
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kLogTarget, "Failed to update settings: " + save_text));

  // The running settings took the unsaved hotkey, so the previous one is ctrl+k now.
  shortcuts->set_register_failure("ctrl+k", "gone");
  // Traced: ctrl+j registers, the save fails with "disk full" again, and going back to ctrl+k is
  // refused. The reply starts differently from the one for a successful rollback.
  reply = change_binding(*shell, "ctrl+j");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->error,
            "Failed to save hotkey settings: " + save_text + ". Rollback failed: Failed to register shortcut: gone");
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kLogTarget,
                            "Failed to rollback previous hotkey 'ctrl+k' after settings error: Failed to register "
                            "shortcut: gone"));
}

// A failed lock is returned as an error, not as a reply with success false: without the settings
// there is no previous hotkey to fall back on.
TEST_F(HotkeyBindingTest, ChangeBindingWithAPoisonedLockFails) {
  poisoned = true;
  auto reply = change_binding(*shell, "ctrl+k");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kPoisoned);
  EXPECT_EQ(resume_binding(*shell).error(), kPoisoned);
  EXPECT_EQ(change_recording_mode(*shell, "toggle").error(), kPoisoned);
}

TEST_F(HotkeyBindingTest, ChangeRecordingMode) {
  // The fixture starts in push-to-talk, so alternating with toggle makes each entry a real change.
  // Both spellings of push-to-talk are accepted.
  const std::vector<std::pair<std::string, RecordingMode>> accepted{{"toggle", RecordingMode::Toggle},
                                                                    {"pushtotalk", RecordingMode::PushToTalk},
                                                                    {"toggle", RecordingMode::Toggle},
                                                                    {"push_to_talk", RecordingMode::PushToTalk}};
  for (const auto& [text, mode] : accepted) {
    ASSERT_TRUE(change_recording_mode(*shell, text)) << text;
    EXPECT_EQ(coordinator.saved->recording_mode, mode);
  }
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget, "Changing recording mode to: toggle"));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kLogTarget,
                            "Recording mode updated successfully via Coordinator -> InputHookManager"));
  const int updates = coordinator.updates;
  // Mode names are matched with their case, so "Toggle" is refused, and before the coordinator is
  // asked to save.
  EXPECT_EQ(change_recording_mode(*shell, "Toggle").error(), "Invalid recording mode: Toggle");
  EXPECT_EQ(coordinator.updates, updates);

  coordinator.save_error = "read-only";
  EXPECT_EQ(change_recording_mode(*shell, "toggle").error(),
            "Failed to update recording mode: " + core::CorvaError::SettingsError("read-only").display());
  EXPECT_TRUE(shortcuts->registration_log().empty());  // the hotkey is not registered again
}

TEST_F(HotkeyBindingTest, TriggerHotkeyFallbackDoesNothing) {
  // Drops what was logged before the call, so that the empty sink speaks for the fallback alone.
  sink.clear();
  EXPECT_TRUE(trigger_hotkey_fallback(*shell, "pressed"));
  EXPECT_TRUE(sink.records().empty());
  EXPECT_TRUE(shortcuts->registration_log().empty());
}

}  // namespace
}  // namespace corva::shell::hotkey::testing

namespace corva::shell::hotkey::testing {
namespace {

// What the pages and the tray read after each kind of registration.
TEST_F(HotkeyBindingTest, TheBindingStatusFollowsEveryRegistration) {
  // The platform's own function builds the text, because the status tells "in use" from other
  // failures by recognising this wording inside the error.
  const std::string taken = platform::shortcut_taken_error(*platform::parse_shortcut("alt+space"));
  // Before the first registration there is a state but neither a binding nor an error.
  EXPECT_EQ(to_json(*get_binding_status(*shell)).dump(),
            R"({"success":false,"binding":null,"error":null,"state":"none","trigger":null,"commands":[]})");

  shortcuts->set_register_failure("alt+space", taken);
  ASSERT_FALSE(initialize_startup_hotkey(*shell, bus));
  auto status = *get_binding_status(*shell);
  EXPECT_EQ(status, (BindingStatus{BindingState::InUse, "option+space", "Failed to register shortcut: " + taken}));
  EXPECT_EQ(to_json(status).dump(),
            R"({"success":false,"binding":null,"error":"Failed to register shortcut: the key combination alt+space )"
            R"(is taken by another program","state":"in_use","trigger":null,"commands":[]})");
  // The message shows the tidy form Alt+Space, while the status itself keeps the stored text
  // option+space.
  EXPECT_EQ(binding_problem_text(status), "Hotkey Alt+Space is in use by another program: choose another in Settings");
  EXPECT_EQ(coordinator.updates, 0) << "the stored hotkey stays";

  // Capture suspends, a failed resume is in use again, a working new key is registered.
  ASSERT_TRUE(suspend_binding(*shell));
  EXPECT_EQ(get_binding_status(*shell)->state, BindingState::Suspended);
  // A suspended hotkey is not a problem to report, even though the registration before it had
  // failed.
  EXPECT_EQ(binding_problem_text(*get_binding_status(*shell)), std::nullopt);
  ASSERT_FALSE(resume_binding(*shell));
  EXPECT_EQ(get_binding_status(*shell)->state, BindingState::InUse);
  // alt+space is still refused by the sim; picking another key is what clears the error and fills
  // in the binding.
  ASSERT_TRUE(change_binding(*shell, "ctrl+k")->success);
  EXPECT_EQ(to_json(*get_binding_status(*shell)).dump(),
            R"({"success":true,"binding":{"id":"main","current_binding":"ctrl+k","default_binding":"option+space"},)"
            R"("error":null,"state":"registered","trigger":null,"commands":[]})");

  // Any other refusal is a failure, not "in use".
  shortcuts->set_register_failure("ctrl+j", "the X server refused to grab ctrl+j (X error 2)");
  // The status follows the hotkey last tried, not the saved one: the message below names Ctrl+J
  // although ctrl+k is in the settings.
  ASSERT_FALSE(register_global_hotkey_impl(*shell, "ctrl+j", bus));
  status = *get_binding_status(*shell);
  EXPECT_EQ(status.state, BindingState::Failed);
  EXPECT_EQ(binding_problem_text(status),
            "Hotkey Ctrl+J could not be registered: Failed to register shortcut: the X server refused to grab ctrl+j "
            "(X error 2)");
}

// Where the desktop owns the binding: waiting for its answer is not "set", then the trigger it
// reports, or its refusal with the command lines that still work; each answer reaches the pages.
TEST_F(HotkeyBindingTest, TheDesktopsAnswerDecidesTheBindingStatus) {
  const std::vector<std::string> lines{"bindsym Mod1+space exec corvane-hotkey --hotkey-press"};
  shortcuts->set_delivery(platform::ShortcutDelivery::Desktop, lines);
  ASSERT_TRUE(initialize_startup_hotkey(*shell, bus));
  auto status = *get_binding_status(*shell);
  EXPECT_EQ(status.state, BindingState::Pending);
  EXPECT_FALSE(to_json(status)["success"].get<bool>());
  EXPECT_EQ(binding_problem_text(status), std::nullopt);
  // Empties the page events so far, so the count further down covers just the two reports that
  // follow.
  page_events();

  ASSERT_TRUE(shortcuts->report({"cancel", true, "Ctrl+Esc", ""}));
  EXPECT_EQ(get_binding_status(*shell)->state, BindingState::Pending) << "the cancel shortcut's answer";
  ASSERT_TRUE(shortcuts->report({"transcribe", true, "Meta+D", ""}));
  status = *get_binding_status(*shell);
  EXPECT_EQ(status, (BindingStatus{BindingState::Registered, "option+space", std::nullopt, "Meta+D"}));
  EXPECT_EQ(to_json(status).dump(),
            R"({"success":true,"binding":{"id":"main","current_binding":"option+space","default_binding":)"
            R"("option+space"},"error":null,"state":"registered","trigger":"Meta+D","commands":[]})");
  auto events = page_events();
  // Two reports, one event: only the answer for "transcribe" changed the binding's status, and the
  // event carries its trigger.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "hotkey-binding-changed");
  EXPECT_EQ(events[0].payload["trigger"], "Meta+D");

  // A later refusal replaces the earlier success: the trigger is cleared, and the command lines,
  // which were left out while the hotkey was registered, now appear.
  ASSERT_TRUE(shortcuts->report({"transcribe", false, "", "the desktop refused the shortcuts (response 1)"}));
  status = *get_binding_status(*shell);
  EXPECT_EQ(status, (BindingStatus{BindingState::Refused, "option+space",
                                   "the desktop refused the shortcuts (response 1)", std::nullopt, lines}));
  EXPECT_FALSE(to_json(status)["success"].get<bool>());
  EXPECT_EQ(binding_problem_text(status),
            "The desktop did not bind the hotkey Alt+Space: the desktop refused the shortcuts (response 1)");
}

TEST_F(HotkeyBindingTest, WithoutAShortcutServiceTheStatusGivesTheCommandLines) {
  const std::vector<std::string> lines{"Alt+Space: corvane --hotkey-toggle", "Ctrl+Escape: corvane --hotkey-cancel"};
  shortcuts->set_delivery(platform::ShortcutDelivery::Commands, lines);
  // Start-up succeeds although nothing can trigger the hotkey yet. The status has success false
  // with no error, and the lines are there at once, without waiting for a report.
  ASSERT_TRUE(initialize_startup_hotkey(*shell, bus));
  const auto status = *get_binding_status(*shell);
  EXPECT_EQ(status, (BindingStatus{BindingState::Commands, "option+space", std::nullopt, std::nullopt, lines}));
  EXPECT_EQ(to_json(status).dump(),
            R"({"success":false,"binding":null,"error":null,"state":"commands","trigger":null,"commands":)"
            R"(["Alt+Space: corvane --hotkey-toggle","Ctrl+Escape: corvane --hotkey-cancel"]})");
  EXPECT_EQ(binding_problem_text(status),
            "This desktop has no shortcut service: bind the hotkey Alt+Space to Corvane's commands in the desktop's "
            "keyboard settings (see Settings)");
}

TEST(ShortcutTakenError, IsRecognisedInsideTheTextsThatCarryIt) {
  const std::string taken = platform::shortcut_taken_error(*platform::parse_shortcut("ctrl+alt+k"));
  EXPECT_EQ(taken, "the key combination ctrl+alt+k is taken by another program");
  EXPECT_TRUE(platform::is_shortcut_taken("Failed to register shortcut: " + taken));
  // Being registered already is a different refusal and must not be shown to the user as another
  // program's doing.
  EXPECT_FALSE(platform::is_shortcut_taken("the shortcut ctrl+alt+k is registered already"));
}

}  // namespace
}  // namespace corva::shell::hotkey::testing
