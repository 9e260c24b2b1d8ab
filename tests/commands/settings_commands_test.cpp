/*
 * Sends settings commands through the page fixture and checks a change everywhere it should show:
 * the reply, the coordinator's live record, the file read back from disk, and the settings-changed
 * events seen by the shell. The first tests cover reading, including a poisoned and a long-held
 * coordinator lock; the next cover the writers, their event and log output, and what remains after
 * a failure. The closing table runs update_setting once per row from the same starting record, so
 * each row stands alone and a refused one must leave record and events untouched.
 */
#include <cmath>
#include <future>
#include <thread>

#include "page_fixture.hpp"

namespace corva::commands {
namespace {

using testing::failure;
using testing::json;
using testing::PageCommandsTest;
using testing::Reply;

class SettingsCommandsTest : public PageCommandsTest {};

// The record goes in through the coordinator, not the command, so the reply is checked against
// something the command did not produce itself.
TEST_F(SettingsCommandsTest, GetSettingsRepliesTheLiveRecord) {
  auto record = core::AppSettings::defaults(false);
  record.hotkey = "ctrl+k";
  set_live_settings(record);
  EXPECT_EQ(call("get_settings"), Reply(core::to_json(record)));
  EXPECT_TRUE(logs.contains(util::log::Level::Debug, "corva_vexa_lib::commands::settings_commands",
                            "[VEXA] get_settings called"));
}

// A holder failed inside the lock: the retrying lock clears the mark and the command is served.
TEST_F(SettingsCommandsTest, APoisonedCoordinatorLockIsRecoveredOnTheSecondAttempt) {
  // The mark is left by an exception thrown under the lock, so the command's first attempt meets a
  // lock that is free but poisoned.
  poison_coordinator();
  EXPECT_EQ(call("get_settings"), Reply(core::to_json(live_settings())));
  // The three lines trace one recovery: attempt 1 of 3 finds the poison, the mark is cleared, and
  // attempt 2 gets the lock.
  EXPECT_TRUE(logs.contains(util::log::Level::Error, "corva_vexa_lib",
                            "Failed to lock coordinator (attempt 1/3): poisoned lock: another task failed inside"));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib", "Mutex poison cleared successfully"));
  EXPECT_TRUE(
      logs.contains(util::log::Level::Info, "corva_vexa_lib", "Successfully locked coordinator after 2 attempts"));
  // The recovery lasts beyond this command: later holders find an ordinary lock.
  EXPECT_FALSE(coordinator->is_poisoned());
}

// The event loop holds the coordinator's lock for a whole transcription. A command that needs
// the coordinator waits on the command worker; the main thread keeps serving its tasks.
TEST_F(SettingsCommandsTest, GetSettingsWaitsForATranscriptionWithoutStallingTheMainThread) {
  // Two signals fix the order: holding says the other thread has the lock, and transcribed tells
  // it to let go. Without them the command could run before the lock was taken and the test would
  // prove nothing.
  std::promise<void> holding;
  std::promise<void> transcribed;
  std::thread event_loop([&, done = transcribed.get_future()]() mutable {
    auto locked = coordinator->lock();
    holding.set_value();
    done.wait();
  });
  holding.get_future().wait();

  // Makes the test's own thread the shell's main thread, so the tasks posted below run when it
  // calls pump().
  shell->bind_main_thread();
  std::promise<Reply> replied;
  auto reply = replied.get_future();
  platform::CommandHandler handler = shell_command_handler(dispatcher);
  // The handler is used directly because call() would wait for a reply that cannot come until this
  // same thread sets transcribed further down. The callback refers to replied on this stack frame,
  // so the test must collect the reply before it returns.
  handler(platform::CommandCall{"settings", "get_settings", json::object()},
          [&replied](Reply outcome) { replied.set_value(std::move(outcome)); });

  int ran = 0;
  // The posting thread is joined before the pump, so all three tasks are queued and the count of 3
  // is exact. A failed ASSERT inside the lambda ends only the lambda.
  std::thread([&] {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(shell->run_on_main([&ran] { ++ran; }).has_value());
  }).join();
  EXPECT_EQ(shell->pump(), 3u);
  EXPECT_EQ(ran, 3);
  // A wait of zero seconds only polls. Timeout means the command is still pending after the main
  // thread has already served its tasks, which is the point of the test.
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // The order matters: the holder is released and joined, which frees the lock, and only then does
  // the test block on the reply. The checks above on this thread are EXPECTs because an early
  // return would destroy a joinable std::thread and terminate the program.
  transcribed.set_value();
  event_loop.join();
  EXPECT_EQ(reply.get(), Reply(core::to_json(live_settings())));
}

TEST_F(SettingsCommandsTest, SaveSettingsStoresTheRecordReadWithTheFileRulesAndBroadcastsIt) {
  // An empty object is a valid request: fields the page leaves out are filled in by the reader,
  // and do not keep their live values.
  ASSERT_EQ(call("save_settings", json{{"settings", json::object()}}), Reply(json(nullptr)));
  // The expected record comes from the same reader, so one field is also checked against a
  // literal; otherwise a change in the reader's fallback values would pass unnoticed.
  auto expected = *core::from_json_value(json::object(), false);
  EXPECT_FALSE(expected.mute_while_recording);
  EXPECT_EQ(live_settings(), expected);
  EXPECT_EQ(core::AppSettings::load()->mute_while_recording, false);
  ASSERT_EQ(events("settings-changed").size(), 1u);
  EXPECT_EQ(events("settings-changed")[0].payload, core::to_json(expected));

  // A hotkey of one space counts as empty. The refusal comes from the rules for the whole record,
  // hence the prefix, and the event count stays at 1 from the first save.
  EXPECT_EQ(call("save_settings", json{{"settings", {{"hotkey", " "}}}}),
            failure("Failed to update settings: Settings error: Hotkey cannot be empty"));
  EXPECT_EQ(events("settings-changed").size(), 1u);
}

// The same field changed through update_setting does emit settings-changed; this command stores it
// in the live record and the file but stays silent.
TEST_F(SettingsCommandsTest, SetAutopasteChangesAutoPasteWithoutAnEvent) {
  EXPECT_EQ(call("set_autopaste", json{{"value", false}}), Reply(json(nullptr)));
  EXPECT_FALSE(live_settings().auto_paste);
  EXPECT_FALSE(core::AppSettings::load()->auto_paste);
  EXPECT_TRUE(events("settings-changed").empty());
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib::commands::settings_commands",
                            "[VEXA] set_autopaste called (legacy): false"));
}

// The event is sent after the change is stored, and nothing is rolled back when sending fails. An
// error reply from update_setting therefore does not prove that the old value is still in force.
TEST_F(SettingsCommandsTest, AFailedBroadcastStillLeavesTheChangeInForce) {
  shell->fail_emit_of("settings-changed", "no web view");
  EXPECT_EQ(call("update_setting", json{{"key", "auto_paste"}, {"value", false}}),
            failure("Failed to emit settings-changed event: no web view"));
  EXPECT_FALSE(live_settings().auto_paste);
}

// The replies are dropped because only the log matters here. Neither request is acceptable, since
// 2.5 is no whole coordinate and custom_words is not a key this command knows, so the log line has
// to be written before key and value are checked.
TEST_F(SettingsCommandsTest, UpdateSettingLogsTheValueInTheDebugNotation) {
  (void)call("update_setting", json{{"key", "overlay_position"}, {"value", {{"x", 1}, {"y", 2.5}}}});
  (void)call("update_setting", json{{"key", "custom_words"}, {"value", json::array({"a", nullptr, true})}});
  EXPECT_TRUE(logs.contains_text(
      "[VEXA] update_setting called: key=overlay_position, value=Object {\"x\": Number(1), \"y\": Number(2.5)}"));
  EXPECT_TRUE(logs.contains_text(
      "[VEXA] update_setting called: key=custom_words, value=Array [String(\"a\"), Null, Bool(true)]"));
}

// Follows one counter through three requests: a successful switch, a switch the machine fails, and
// a value that never gets as far as the machine.
TEST_F(SettingsCommandsTest, AutostartSwitchesTheLoginEntryBeforeStoring) {
  EXPECT_EQ(call("update_setting", json{{"key", "autostart"}, {"value", false}}), Reply(json(nullptr)));
  EXPECT_EQ(machine->autostart_switches, std::vector<bool>{false});
  EXPECT_FALSE(live_settings().autostart);

  // From here the scripted service records the attempt and then returns this error, so the stored
  // value must stay false and no second event may follow.
  machine->autostart_failure = core::CorvaError::platform("Failed to get executable path: gone");
  EXPECT_EQ(call("update_setting", json{{"key", "autostart"}, {"value", true}}),
            failure("Platform error: Failed to get executable path: gone"));
  EXPECT_FALSE(live_settings().autostart);
  EXPECT_EQ(events("settings-changed").size(), 1u);
  // A wrong type is refused before the login entry is touched.
  EXPECT_EQ(call("update_setting", json{{"key", "autostart"}, {"value", "yes"}}),
            failure("Invalid value type for autostart"));
  // Two entries: the successful switch to false and the failed switch to true. The string "yes"
  // adds none.
  EXPECT_EQ(machine->autostart_switches.size(), 2u);
}

// NaN fails every comparison. Stored, it was saved as null, and the next start could not read
// the file at all. Page text holds neither NaN nor infinities, but in-process callers can hand
// one over, so both writers refuse them.
TEST_F(SettingsCommandsTest, NonFiniteNumbersAreRefusedByBothWriters) {
  const auto start = live_settings();
  // Built from a C++ double and handed over in process, since no JSON text can produce this value.
  const json nan = std::nan("");
  EXPECT_EQ(call("update_setting", json{{"key", "audio_feedback_volume"}, {"value", nan}}),
            failure("audio_feedback_volume must be between 0.0 and 1.0"));
  EXPECT_EQ(call("update_setting", json{{"key", "silence_gate_level"}, {"value", nan}}),
            failure("silence_gate_level must be between 0 and 100"));
  // An infinity does compare, so it falls to the ordinary range check, while NaN needs a check
  // that fails when a comparison is false.
  EXPECT_EQ(call("update_setting", json{{"key", "silence_gate_level"}, {"value", -INFINITY}}),
            failure("silence_gate_level must be between 0 and 100"));
  // save_settings has no check per key; the record's own rules refuse the value, so the wording
  // differs from the update_setting message above.
  EXPECT_EQ(call("save_settings", json{{"settings", {{"silence_gate_level", nan}}}}),
            failure("Failed to update settings: Settings error: Silence gate level must be between 0 and 100"));
  // Live record, events and file are each checked, because a value refused in the reply could
  // still have reached one of them.
  EXPECT_EQ(live_settings(), start);
  EXPECT_TRUE(events("settings-changed").empty());
  EXPECT_EQ(*core::AppSettings::load(), start);
}

// One key changed by a page's value: the fields of the live record afterwards, or the refusal.
struct UpdateCase {
  // Matched exactly, including case: the row with Auto_Paste is refused as an unknown key.
  const char* key;
  // JSON text, parsed before the call, so a string carries its own quotes inside the raw literal:
  // R"("hold")" is a string, while 3 and null are a number and a null.
  const char* value;
  // Fields of the record's JSON form afterwards; empty when refused.
  const char* fields;
  // Doubles as the switch between the two branches of the test: left empty, the row must succeed;
  // otherwise the reply must equal this text in full.
  const char* refusal = "";
};

class UpdateSettingTable : public SettingsCommandsTest, public ::testing::WithParamInterface<UpdateCase> {};

// Success must show in the reply, the live record, the event and the file; a refusal must leave
// the starting record and send no event.
TEST_P(UpdateSettingTable, DecodesChecksAndStoresOneKey) {
  const UpdateCase& c = GetParam();
  auto start = core::AppSettings::defaults(false);
  // A known starting model makes the model_path rows meaningful: the turbo file name moves
  // selected_model to turbo, while custom.bin and null are expected to end with small.
  start.model_path = "/models/ggml-small-q5_1.bin";
  set_live_settings(start);
  const auto outcome = call("update_setting", json{{"key", c.key}, {"value", json::parse(c.value)}});
  if (std::string_view(c.refusal).empty()) {
    ASSERT_EQ(outcome, Reply(json(nullptr)));
    const json record = core::to_json(live_settings());
    const json fields = json::parse(c.fields);
    // Only the listed fields are compared, so a row names each side effect it cares about, as
    // start_hidden does with lite_mode. Numbers compare by value, so an integer 1 sent for the
    // volume matches 1.0.
    for (const auto& [field, value] : fields.items()) EXPECT_EQ(record.at(field), value) << field;
    ASSERT_EQ(events("settings-changed").size(), 1u);
    // The event carries the whole record, not just the changed key.
    EXPECT_EQ(events("settings-changed")[0].payload, record);
    EXPECT_EQ(*core::AppSettings::load(), live_settings());
    EXPECT_TRUE(logs.contains_text(fmt::format("[VEXA] Setting '{}' updated and propagated to all services", c.key)));
  } else {
    // The text shows which stage refused. A bare message comes from the checks for that key; the
    // prefix "Failed to update settings: Settings error:" means the value was decoded and then
    // failed the record's rules, as an overlay x of 20000 does.
    EXPECT_EQ(outcome, failure(c.refusal));
    EXPECT_EQ(live_settings(), start);
    EXPECT_TRUE(events("settings-changed").empty());
  }
}

// Overlay coordinates are read as signed 64-bit integers and cut to 32 bits: 4294967306 is 2^32 +
// 10 and is stored as 10, while 9223372036854775808 is 2^63, does not fit, and fails as a format
// error. For history_retention_days, 0 and 366 are range errors, but -5 and 30.5 are type errors
// because only non-negative whole numbers are decoded. Choice names ignore case, yet spellings
// without the underscore are not accepted everywhere: nativeinjection passes, topcenter does not.
// A hotkey keeps its outer spaces when stored, although one made only of spaces is refused.
INSTANTIATE_TEST_SUITE_P(
    Keys, UpdateSettingTable,
    ::testing::Values(
        UpdateCase{"paste_method", R"("CTRLV")", R"({"paste_method": "ctrl_v"})"},
        UpdateCase{"paste_method", R"("Shift_Insert")", R"({"paste_method": "shift_insert"})"},
        UpdateCase{"paste_method", R"("nativeinjection")", R"({"paste_method": "native_injection"})"},
        UpdateCase{"paste_method", R"("Fast")", "", "Invalid paste method: Fast"},
        UpdateCase{"paste_method", R"("direct_input")", "", "Invalid paste method: direct_input"},
        UpdateCase{"paste_method", "3", "", "Invalid value type for paste_method"},
        UpdateCase{"recording_mode", R"("Push_To_Talk")", R"({"recording_mode": "push_to_talk"})"},
        UpdateCase{"recording_mode", R"("toggle")", R"({"recording_mode": "toggle"})"},
        UpdateCase{"recording_mode", "true", "", "Invalid value type for recording_mode"},
        UpdateCase{"recording_mode", R"("hold")", "", "Invalid recording mode: hold"},
        UpdateCase{"history_retention_days", "365", R"({"history_retention_days": 365})"},
        UpdateCase{"history_retention_days", "1", R"({"history_retention_days": 1})"},
        UpdateCase{"history_retention_days", "0", "", "history_retention_days must be between 1 and 365"},
        UpdateCase{"history_retention_days", "366", "", "history_retention_days must be between 1 and 365"},
        UpdateCase{"history_retention_days", "-5", "", "Invalid value type for history_retention_days"},
        UpdateCase{"history_retention_days", "30.5", "", "Invalid value type for history_retention_days"},
        UpdateCase{"audio_feedback_volume", "1", R"({"audio_feedback_volume": 1.0})"},
        UpdateCase{"audio_feedback_volume", "0", R"({"audio_feedback_volume": 0.0})"},
        UpdateCase{"audio_feedback_volume", "1.01", "", "audio_feedback_volume must be between 0.0 and 1.0"},
        UpdateCase{"audio_feedback_volume", "-0.01", "", "audio_feedback_volume must be between 0.0 and 1.0"},
        UpdateCase{"audio_feedback_volume", R"("loud")", "", "Invalid value type for audio_feedback_volume"},
        UpdateCase{"silence_gate_level", "100", R"({"silence_gate_level": 100.0})"},
        UpdateCase{"silence_gate_level", "0", R"({"silence_gate_level": 0.0})"},
        UpdateCase{"silence_gate_level", "-0.5", "", "silence_gate_level must be between 0 and 100"},
        UpdateCase{"silence_gate_level", "100.5", "", "silence_gate_level must be between 0 and 100"},
        UpdateCase{"silence_gate_level", "null", "", "Invalid value type for silence_gate_level"},
        UpdateCase{"overlay_position", R"("CENTER")", R"({"overlay_position": "center"})"},
        UpdateCase{"overlay_position", R"("bottom_center")", R"({"overlay_position": "bottom_center"})"},
        UpdateCase{"overlay_position", R"("topcenter")", "", "Invalid overlay position: topcenter"},
        UpdateCase{"overlay_position", R"("left")", "", "Invalid overlay position: left"},
        UpdateCase{"overlay_position", "42", "", "Invalid value type for overlay_position"},
        UpdateCase{"overlay_position", R"({"x": 10, "y": -20})",
                   R"({"overlay_position": {"custom": {"x": 10, "y": -20}}})"},
        UpdateCase{"overlay_position", R"({"x": 4294967306, "y": 0})",
                   R"({"overlay_position": {"custom": {"x": 10, "y": 0}}})"},
        UpdateCase{"overlay_position", R"({"x": 1})", "", "Invalid custom overlay position format"},
        UpdateCase{"overlay_position", R"({"x": 1.5, "y": 0})", "", "Invalid custom overlay position format"},
        UpdateCase{"overlay_position", R"({"x": 9223372036854775808, "y": 0})", "",
                   "Invalid custom overlay position format"},
        UpdateCase{
            "overlay_position", R"({"x": 20000, "y": 0})", "",
            "Failed to update settings: Settings error: Overlay position coordinates are out of reasonable range"},
        UpdateCase{"model_path", R"("/elsewhere/ggml-large-v3-turbo-q5_0.bin")",
                   R"({"model_path": "/elsewhere/ggml-large-v3-turbo-q5_0.bin", "selected_model": "turbo"})"},
        UpdateCase{"model_path", R"("/elsewhere/custom.bin")",
                   R"({"model_path": "/elsewhere/custom.bin", "selected_model": "small"})"},
        UpdateCase{"model_path", "null", R"({"model_path": null, "selected_model": "small"})"},
        UpdateCase{"model_path", "7", "", "Invalid value type for model_path"},
        UpdateCase{"hotkey", R"(" ctrl+k ")", R"({"hotkey": " ctrl+k "})"},
        UpdateCase{"hotkey", R"("   ")", "", "Hotkey cannot be empty"},
        UpdateCase{"hotkey", "5", "", "Invalid value type for hotkey"},
        UpdateCase{"start_hidden", "false", R"({"start_hidden": false, "lite_mode": false})"},
        UpdateCase{"lite_mode", "true", R"({"start_hidden": true, "lite_mode": true})"},
        UpdateCase{"lite_mode", "1", "", "Invalid value type for lite_mode"},
        UpdateCase{"logging_level", R"("WARN")", R"({"logging_level": "warn"})"},
        UpdateCase{"logging_level", R"("verbose")", "", "Invalid logging level: verbose"},
        UpdateCase{"clipboard_handling", R"("copytoclipboard")", R"({"clipboard_handling": "copy_to_clipboard"})"},
        UpdateCase{"clipboard_handling", R"("keep")", "", "Invalid clipboard handling: keep"},
        UpdateCase{"model_unload_timeout", R"("OneMinute")", R"({"model_unload_timeout": "one_minute"})"},
        UpdateCase{"model_unload_timeout", R"("thirty_minutes")", R"({"model_unload_timeout": "thirty_minutes"})"},
        UpdateCase{"model_unload_timeout", R"("hour")", "", "Invalid model unload timeout: hour"},
        UpdateCase{"hardware_acceleration_mode", R"("cpuonly")", R"({"hardware_acceleration_mode": "cpu_only"})"},
        UpdateCase{"hardware_acceleration_mode", R"("gpu")", "", "Invalid hardware acceleration mode: gpu"},
        UpdateCase{"selected_microphone", R"("USB Mic")", R"({"selected_microphone": "USB Mic"})"},
        UpdateCase{"selected_microphone", "null", R"({"selected_microphone": null})"},
        UpdateCase{"selected_microphone", "1", "", "Invalid value type for selected_microphone"},
        UpdateCase{"selected_output_device", R"("Speakers")", R"({"selected_output_device": "Speakers"})"},
        UpdateCase{"selected_output_device", "[]", "", "Invalid value type for selected_output_device"},
        UpdateCase{"selected_language", R"("de")", R"({"selected_language": "de"})"},
        UpdateCase{"selected_language", "null", "", "Invalid value type for selected_language"},
        // Values no user means: refused by the record's rules, nothing stored.
        UpdateCase{"selected_language", R"("haitian creole")", R"({"selected_language": "haitian creole"})"},
        UpdateCase{"selected_language", R"("../../x")", "",
                   "Failed to update settings: Settings error: Invalid language: ../../x"},
        UpdateCase{"hotkey", R"("ctrl+\u0000")", "",
                   "Failed to update settings: Settings error: Hotkey cannot contain control characters"},
        UpdateCase{"hotkey", R"("ctrl+\u202ek")", "",
                   "Failed to update settings: Settings error: Hotkey cannot contain control characters"},
        UpdateCase{
            "hotkey",
            R"("ctrl+aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")",
            "", "Failed to update settings: Settings error: Hotkey cannot exceed 100 characters"},
        UpdateCase{"model_path", R"("/models/a.bin\u0000.txt")", "",
                   "Failed to update settings: Settings error: Model path cannot contain a NUL character"},
        UpdateCase{"auto_paste", "false", R"({"auto_paste": false})"},
        UpdateCase{"show_overlay", "false", R"({"show_overlay": false})"},
        UpdateCase{"check_updates", "false", R"({"check_updates": false})"},
        UpdateCase{"audio_feedback", "false", R"({"audio_feedback": false})"},
        UpdateCase{"mute_while_recording", "false", R"({"mute_while_recording": false})"},
        UpdateCase{"always_on_microphone", "true", R"({"always_on_microphone": true})"},
        UpdateCase{"onboarding_completed", "true", R"({"onboarding_completed": true})"},
        UpdateCase{"whisper_no_timestamps", "true", R"({"whisper_no_timestamps": true})"},
        UpdateCase{"whisper_metal_flash_attn", "true", R"({"whisper_metal_flash_attn": true})"},
        UpdateCase{"show_overlay", R"("false")", "", "Invalid value type for show_overlay"},
        UpdateCase{"whisper_no_timestamps", "0", "", "Invalid value type for whisper_no_timestamps"},
        UpdateCase{"selected_model", R"("turbo")", "", "Unknown setting key: selected_model"},
        UpdateCase{"custom_words", R"(["a"])", "", "Unknown setting key: custom_words"},
        UpdateCase{"context_awareness_enabled", "true", "", "Unknown setting key: context_awareness_enabled"},
        UpdateCase{"Auto_Paste", "true", "", "Unknown setting key: Auto_Paste"}));

}  // namespace
}  // namespace corva::commands
