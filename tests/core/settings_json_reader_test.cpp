/*
 * Checks the two ways of reading settings JSON into an AppSettings record: from_json_text takes
 * raw text, from_json_value an already parsed value. A shared table of cases drives both, and
 * expect_case compares each result either with the values an empty object gives plus one change,
 * or with a piece of the expected error message. The remaining tests cover what the table cannot
 * express, such as syntax errors, error positions, log lines, overlong arrays and writing a record
 * and reading it back. The boolean passed to the readers selects portable mode, which decides how
 * some absent keys are filled in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/settings_json.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

using Change = std::function<void(AppSettings&)>;

// What an empty object reads as.
AppSettings absent_values() {
  AppSettings settings = AppSettings::defaults(false);
  // This is the one member where an absent key and the default disagree: defaults(false) holds
  // true, but a missing key reads as false. Expected records therefore start here and not at the
  // plain defaults, otherwise each accepted object that leaves the key out would fail the
  // comparison.
  settings.mute_while_recording = false;
  return settings;
}

// One input with its expected outcome. The outcome hangs on whether change holds a callable, so a
// case that reads well but alters nothing needs none(), not an empty function. The helpers below
// fill the members by position, so reordering them here means changing the helpers too.
struct ReadCase {
  std::string label;
  std::string text;
  Change change;             // applied to the absent values; empty: the read must fail
  bool text_only = false;    // repeated keys do not survive parsing into a value
  std::string error_part{};  // expected inside the error message
};

// Leaves text_only and error_part to their member initializers, so an accepted case is tried with
// both readers.
ReadCase accept(std::string label, std::string text, Change change) {
  return {std::move(label), std::move(text), std::move(change)};
}
// The nullptr becomes an empty std::function, which is what marks the case as a failure. Leaving
// out error_part asks only that the read fail, whatever the message says.
ReadCase refuse(std::string label, std::string text, std::string error_part = {}) {
  return {std::move(label), std::move(text), nullptr, false, std::move(error_part)};
}
// For failures that only the text reader can see. A parsed object holds one entry per key, so in
// {"hotkey": "a", "hotkey": "b"} the repetition is gone before from_json_value could notice it.
ReadCase refuse_text(std::string label, std::string text, std::string error_part = {}) {
  return {std::move(label), std::move(text), nullptr, true, std::move(error_part)};
}
// Returns a callable that does nothing, which differs from nullptr: it converts to true, so the
// case counts as accepted and the record must equal absent_values().
Change none() {
  return [](AppSettings&) {};
}

// The groups go by the kind of member, since members of one kind share their rules. Limits are
// tested on both sides: 4294967295 fits a 32-bit unsigned day count and 4294967296 does not, and
// -2147483648 and 2147483647 are the outermost coordinates, with 2147483648 refused. A new member
// kind needs its own group here to be covered by both readers.
std::vector<ReadCase> member_cases() {
  // The number's notation matters as well as its value: 30.0 and 3e1 are refused for the day count
  // although both are whole, while the float member takes the integer 1. Strict enumerations want
  // the exact lower-case name or an object such as {"turbo": null}, whereas lenient ones ignore
  // case. Where none() stands beside a known value, as with recording_mode false, the value equals
  // the one already there.
  return {
      // Top level
      accept("empty object", "{}", none()),
      accept("empty array", "[]", none()),
      accept("white space around", " \n\t{ }\r\n ", none()),
      refuse("number", "5", "invalid type"),
      refuse("string", R"("x")"),
      refuse("null", "null"),
      refuse("boolean", "true"),
      accept("unknown keys are skipped", R"({"unknown": {"deep": [1, 2]}, "Hotkey": 5})", none()),
      accept("unknown key repeated", R"({"extra": 1, "extra": [true]})", none()),
      refuse_text("known key repeated", R"({"hotkey": "a", "hotkey": "b"})", "duplicate field `hotkey`"),
      refuse_text("known key repeated after others", R"({"lite_mode": true, "auto_paste": true, "lite_mode": true})",
                  "duplicate"),
      // text
      accept("hotkey", R"({"hotkey": "ctrl+k"})", [](AppSettings& s) { s.hotkey = "ctrl+k"; }),
      refuse("hotkey null", R"({"hotkey": null})", "invalid type: null, expected a string"),
      refuse("hotkey number", R"({"hotkey": 5})"),
      refuse("language array", R"({"selected_language": ["de"]})"),
      // optional text
      accept("microphone null", R"({"selected_microphone": null})", none()),
      accept("microphone", R"({"selected_microphone": "USB"})", [](AppSettings& s) { s.selected_microphone = "USB"; }),
      accept("model path empty", R"({"model_path": ""})", [](AppSettings& s) { s.model_path = ""; }),
      refuse("clamshell number", R"({"clamshell_microphone": 1})"),
      // boolean
      accept("auto_paste false", R"({"auto_paste": false})", [](AppSettings& s) { s.auto_paste = false; }),
      accept("mute true", R"({"mute_while_recording": true})", [](AppSettings& s) { s.mute_while_recording = true; }),
      refuse("boolean as text", R"({"auto_paste": "true"})"),
      refuse("boolean as number", R"({"lite_mode": 1})"),
      refuse("boolean null", R"({"autostart": null})"),
      // float
      accept("volume integer", R"({"audio_feedback_volume": 1})",
             [](AppSettings& s) { s.audio_feedback_volume = 1.0f; }),
      accept("volume exponent", R"({"audio_feedback_volume": 1e-1})",
             [](AppSettings& s) { s.audio_feedback_volume = 0.1f; }),
      accept("gate negative", R"({"silence_gate_level": -3.5})", [](AppSettings& s) { s.silence_gate_level = -3.5f; }),
      refuse("volume text", R"({"audio_feedback_volume": "0.5"})"),
      refuse("volume null", R"({"audio_feedback_volume": null})"),
      // u32
      accept("days", R"({"history_retention_days": 7})", [](AppSettings& s) { s.history_retention_days = 7; }),
      accept("days largest", R"({"history_retention_days": 4294967295})",
             [](AppSettings& s) { s.history_retention_days = 4294967295u; }),
      refuse("days fraction", R"({"history_retention_days": 30.0})", "invalid type: floating point"),
      refuse("days exponent", R"({"history_retention_days": 3e1})"),
      refuse("days negative", R"({"history_retention_days": -1})", "invalid value: integer `-1`"),
      refuse("days too large", R"({"history_retention_days": 4294967296})"),
      refuse("days text", R"({"history_retention_days": "30"})"),
      // list of text
      accept("words", R"({"custom_words": ["Corvane", ""]})",
             [](AppSettings& s) {
               // The empty string counts as an element, so the list must come out with two entries
               // and not one.
               s.custom_words = {"Corvane", ""};
             }),
      accept("words empty", R"({"custom_words": []})", none()),
      refuse("words with number", R"({"custom_words": ["a", 1]})"),
      refuse("words text", R"({"custom_words": "a"})"),
      refuse("words null", R"({"custom_words": null})"),
      // RecordingMode (lenient)
      accept("mode true", R"({"recording_mode": true})",
             [](AppSettings& s) { s.recording_mode = RecordingMode::Toggle; }),
      accept("mode false", R"({"recording_mode": false})", none()),
      accept("mode variant name", R"({"recording_mode": "PushToTalk"})", none()),
      accept("mode capitals", R"({"recording_mode": "TOGGLE"})",
             [](AppSettings& s) { s.recording_mode = RecordingMode::Toggle; }),
      refuse("mode null", R"({"recording_mode": null})", "a string representing recording mode or a boolean"),
      refuse("mode number", R"({"recording_mode": 1})", "a string representing recording mode or a boolean"),
      refuse("mode object", R"({"recording_mode": {"toggle": null}})",
             "a string representing recording mode or a boolean"),
      refuse("mode unknown text", R"({"recording_mode": "Hold"})", R"("Hold")"),
      refuse("mode not trimmed", R"({"recording_mode": " toggle"})", R"("push_to_talk")"),
      // PasteMethod (lenient, never fails on text)
      accept("paste deprecated", R"({"paste_method": "DirectInput"})",
             [](AppSettings& s) { s.paste_method = PasteMethod::CtrlV; }),
      accept("paste deprecated snake", R"({"paste_method": "direct_input"})",
             [](AppSettings& s) { s.paste_method = PasteMethod::CtrlV; }),
      accept("paste capitals", R"({"paste_method": "CTRL_V"})",
             [](AppSettings& s) { s.paste_method = PasteMethod::CtrlV; }),
      accept("paste joined", R"({"paste_method": "shiftinsert"})",
             [](AppSettings& s) { s.paste_method = PasteMethod::ShiftInsert; }),
      accept("paste variant name", R"({"paste_method": "NativeInjection"})",
             [](AppSettings& s) { s.paste_method = PasteMethod::NativeInjection; }),
      accept("paste direct", R"({"paste_method": "direct"})",
             [](AppSettings& s) { s.paste_method = PasteMethod::Direct; }),
      accept("paste none", R"({"paste_method": "None"})", [](AppSettings& s) { s.paste_method = PasteMethod::None; }),
      accept("paste unknown", R"({"paste_method": "telepathy"})", none()),
      refuse("paste number", R"({"paste_method": 2})", "a string representing paste method"),
      refuse("paste object", R"({"paste_method": {"smart": null}})", "a string representing paste method"),
      // TextPostProcessingMethod (lenient)
      accept("method capitals", R"({"text_post_processing_method": "NLPRULE"})",
             [](AppSettings& s) { s.text_post_processing_method = TextPostProcessingMethod::Nlprule; }),
      accept("method regex", R"({"text_post_processing_method": "regex"})",
             [](AppSettings& s) { s.text_post_processing_method = TextPostProcessingMethod::Regex; }),
      accept("method unknown", R"({"text_post_processing_method": "llm"})", none()),
      refuse("method null", R"({"text_post_processing_method": null})",
             "a string representing text post-processing method"),
      // Strict enumerations
      accept("model", R"({"selected_model": "turbo"})", [](AppSettings& s) { s.selected_model = WhisperModel::Turbo; }),
      accept("model object form", R"({"selected_model": {"turbo": null}})",
             [](AppSettings& s) { s.selected_model = WhisperModel::Turbo; }),
      refuse("model capitals", R"({"selected_model": "Turbo"})", "unknown variant"),
      refuse("model index", R"({"selected_model": 1})"),
      refuse("model object with value", R"({"selected_model": {"turbo": 1}})"),
      refuse("model object two members", R"({"selected_model": {"small": null, "turbo": null}})"),
      refuse("model empty object", R"({"selected_model": {}})"),
      accept("clipboard", R"({"clipboard_handling": "copy_to_clipboard"})",
             [](AppSettings& s) { s.clipboard_handling = ClipboardHandling::CopyToClipboard; }),
      refuse("clipboard capitals", R"({"clipboard_handling": "Copy_To_Clipboard"})"),
      accept("unload", R"({"model_unload_timeout": "never"})",
             [](AppSettings& s) { s.model_unload_timeout = ModelUnloadTimeout::Never; }),
      accept("unload object form", R"({"model_unload_timeout": {"thirty_minutes": null}})",
             [](AppSettings& s) { s.model_unload_timeout = ModelUnloadTimeout::ThirtyMinutes; }),
      refuse("unload number", R"({"model_unload_timeout": 5})"),
      accept("level", R"({"logging_level": "debug"})", [](AppSettings& s) { s.logging_level = LogLevel::Debug; }),
      accept("level object form", R"({"logging_level": {"info": null}})", none()),
      refuse("level capitals", R"({"logging_level": "INFO"})", "unknown variant `INFO`"),
      refuse("level object with value", R"({"logging_level": {"info": 0}})"),
      accept("acceleration", R"({"hardware_acceleration_mode": "cpu_only"})",
             [](AppSettings& s) { s.hardware_acceleration_mode = HardwareAccelerationMode::CpuOnly; }),
      refuse("acceleration joined", R"({"hardware_acceleration_mode": "cpuonly"})"),
      // OverlayPosition
      accept("overlay top", R"({"overlay_position": "top_center"})",
             [](AppSettings& s) { s.overlay_position = OverlayPosition::top_center(); }),
      accept("overlay bottom object form", R"({"overlay_position": {"bottom_center": null}})",
             [](AppSettings& s) { s.overlay_position = OverlayPosition::bottom_center(); }),
      accept("custom object", R"({"overlay_position": {"custom": {"x": -20, "y": 15}}})",
             [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(-20, 15); }),
      accept("custom object any order, extra members",
             R"({"overlay_position": {"custom": {"y": 15, "z": "skip", "x": -20}}})",
             [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(-20, 15); }),
      accept("custom array", R"({"overlay_position": {"custom": [5, 6]}})",
             [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(5, 6); }),
      accept("custom i32 bounds", R"({"overlay_position": {"custom": {"x": -2147483648, "y": 2147483647}}})",
             [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(INT32_MIN, INT32_MAX); }),
      refuse("custom bare text", R"({"overlay_position": "custom"})"),
      refuse("overlay capitals", R"({"overlay_position": "Center"})"),
      refuse("custom x missing", R"({"overlay_position": {"custom": {"y": 15}}})", "missing field `x`"),
      refuse("custom y missing", R"({"overlay_position": {"custom": {"x": 15}}})", "missing field `y`"),
      refuse_text("custom x repeated", R"({"overlay_position": {"custom": {"x": 1, "x": 2, "y": 3}}})",
                  "duplicate field `x`"),
      refuse("custom array short", R"({"overlay_position": {"custom": [5]}})"),
      refuse("custom array long", R"({"overlay_position": {"custom": [5, 6, 7]}})"),
      refuse("custom fraction", R"({"overlay_position": {"custom": {"x": 1.5, "y": 0}}})"),
      refuse("custom beyond i32", R"({"overlay_position": {"custom": {"x": 2147483648, "y": 0}}})"),
      refuse("custom null", R"({"overlay_position": {"custom": null}})"),
      refuse("custom text coordinates", R"({"overlay_position": {"custom": ["1", "2"]}})"),
      refuse("unit variant with value", R"({"overlay_position": {"center": 1}})"),
      refuse("overlay two members", R"({"overlay_position": {"custom": [1, 2], "center": null}})"),
      refuse("overlay number", R"({"overlay_position": 0})"),
      // Array form
      accept("array first element", R"(["ctrl+k"])", [](AppSettings& s) { s.hotkey = "ctrl+k"; }),
      accept("array two elements", R"(["ctrl+k", true])",
             [](AppSettings& s) {
               // Array elements are matched to members by position instead of by key, with hotkey
               // first and recording_mode second. Members past the end of the array keep their
               // absent values, which is why [] reads the same as {}.
               s.hotkey = "ctrl+k";
               // The second element is the boolean true, and the lenient rule for this member
               // turns it into Toggle, just as in the object form.
               s.recording_mode = RecordingMode::Toggle;
             }),
      refuse("array wrong type", R"([5])"),
      refuse("array null hotkey", R"([null])"),
  };
}

// Judges one result and uses the reader name only to label failures. It must return void because
// the ASSERT macros leave the function with a plain return. That return ends this helper alone, so
// the caller's loop goes on to the next case after a failure.
void expect_case(const ReadCase& c, const SettingsReadResult& result, std::string_view reader) {
  if (c.change) {
    ASSERT_TRUE(result.has_value()) << reader << ": " << c.label << ": " << result.error().display();
    // The whole record is compared, not just the member under test, so a read that also disturbs
    // another member fails the case.
    AppSettings expected = absent_values();
    c.change(expected);
    EXPECT_EQ(*result, expected) << reader << ": " << c.label;
  } else {
    // This has to be an ASSERT: the next check calls error(), which may be used only when the
    // result holds no value.
    ASSERT_FALSE(result.has_value()) << reader << ": " << c.label << " was accepted";
    // An empty error_part is found at position 0 of any string, so cases without an expected
    // message pass here once the read has failed.
    EXPECT_NE(result.error().message.find(c.error_part), std::string::npos)
        << reader << ": " << c.label << ": " << result.error().message;
  }
}

TEST(SettingsJsonReader, TextReaderAcceptsAndRefusesByTheRules) {
  // Stays in place for the whole loop, because some accepted cases log as they are read, for
  // example the unknown paste method "telepathy".
  util::log::CaptureSink quiet;
  for (const auto& c : member_cases()) expect_case(c, from_json_text(c.text, false), "text");
}

TEST(SettingsJsonReader, ValueReaderFollowsTheSameRules) {
  util::log::CaptureSink quiet;
  for (const auto& c : member_cases()) {
    // Must come before the parse, as the repeated keys would be merged there and the case would
    // then be accepted.
    if (c.text_only) continue;
    // The ordered type keeps members in the order of the text, while plain nlohmann::json sorts
    // them by key. Trying both shows that the order does not matter: the custom position written
    // as y, z, x arrives that way in the first and as x, y, z in the second.
    const auto value = nlohmann::ordered_json::parse(c.text);
    expect_case(c, from_json_value(value, false), "ordered value");
    expect_case(c, from_json_value(nlohmann::json::parse(c.text), false), "value");
  }
}

// Covers integers that never went through the parser. nlohmann stores a C++ int as a signed
// number, but parses a non-negative literal such as 12 as an unsigned one, so the reader has to
// take both kinds for the same member.
TEST(SettingsJsonReader, ValueReaderTakesIntegersBuiltInCode) {
  // nlohmann turns a braced list into an object when each of its elements is a pair starting with
  // a string. The innermost list thus becomes {"x": -3, "y": 4}.
  nlohmann::json value = {{"history_retention_days", 12}, {"overlay_position", {{"custom", {{"x", -3}, {"y", 4}}}}}};
  auto result = from_json_value(value, false);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(result->history_retention_days, 12u);
  EXPECT_EQ(result->overlay_position, OverlayPosition::custom(-3, 4));
  // Accepting signed storage must not let negative values through to the unsigned day count.
  EXPECT_FALSE(from_json_value(nlohmann::json{{"history_retention_days", -3}}, false).has_value());
}

TEST(SettingsJsonReader, TextOnlyRules) {
  // These faults exist only in raw text, so there is no matching check of from_json_value. Several
  // entries begin with a complete "{}", which shows that the reader also looks at what follows the
  // first value and does not stop at its end.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"unfinished", "{"},     {"trailing text", "{} x"},
      {"two values", "{} {}"}, {"leading byte-order mark", "\xEF\xBB\xBF{}"},
      {"empty text", ""},      {"comment", "{} // note"},
  };
  for (const auto& [label, text] : refused) EXPECT_FALSE(from_json_text(text, false).has_value()) << label;
}

TEST(SettingsJsonReader, ArrayLongerThanTheRecordFails) {
  // Despite its name this starts as an object. Its ordered members supply the element order, which
  // has to be the order in which the array form fills the record.
  nlohmann::ordered_json array = to_json(AppSettings::defaults(false));
  nlohmann::ordered_json elements = nlohmann::ordered_json::array();
  // Keeps the values and drops the keys, giving the array form of the same record.
  for (const auto& [key, value] : array.items()) elements.push_back(value);
  // Makes sure the array is exactly full, so that the single element added later is the first one
  // too many.
  ASSERT_EQ(elements.size(), SETTINGS_KEY_COUNT);

  auto full = from_json_text(elements.dump(), false);
  ASSERT_TRUE(full.has_value()) << full.error().display();
  // The plain defaults are right here, not absent_values(): with every element present,
  // mute_while_recording is read as the true that was written.
  EXPECT_EQ(*full, AppSettings::defaults(false));

  // Even a null past the last member must fail, so surplus elements are not skipped the way
  // unknown keys in an object are.
  elements.push_back(nullptr);
  EXPECT_FALSE(from_json_text(elements.dump(), false).has_value());
  EXPECT_FALSE(from_json_value(elements, false).has_value());
}

TEST(SettingsJsonReader, EmptyObjectReadsMuteOffAndWritesItSo) {
  auto read = from_json_text("{}", false);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->mute_while_recording);
  EXPECT_TRUE(AppSettings::defaults(false).mute_while_recording);
  // Once written, the false stands in the output explicitly, so reading it again no longer depends
  // on the rule for a missing key.
  EXPECT_EQ(to_json(*read)["mute_while_recording"], false);
}

TEST(SettingsJsonReader, AbsentPortableSwitchesFollowPortableMode) {
  // Both modes are tried because these three switches are on for a normal installation and off for
  // a portable one when their keys are missing.
  for (const bool portable : {false, true}) {
    auto read = from_json_text("{}", portable);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->autostart, !portable);
    EXPECT_EQ(read->start_hidden, !portable);
    EXPECT_EQ(read->check_updates, !portable);
    // The lambda is called on the spot to build the expected record inside the macro.
    // absent_values() would not do, since it is fixed to the non-portable defaults. Comparing
    // whole records also shows that nothing else departs from the defaults of the chosen mode.
    EXPECT_EQ(*read, [&] {
      AppSettings expected = AppSettings::defaults(portable);
      expected.mute_while_recording = false;
      return expected;
    }());
  }
}

TEST(SettingsJsonReader, LenientEnumerationsLogWhatTheyDid) {
  // Holds one input and the single log line it should cause, with its level.
  struct Line {
    std::string text;
    util::log::Level level;
    std::string message;
  };
  // The retired name DirectInput is a known migration and logs at Info, while text that matches
  // nothing falls back and logs at Warn. The unknown names use mixed case on purpose: the message
  // has to quote 'Tele-Pathy' as it was given, not in a form changed for matching.
  const Line lines[] = {
      {R"({"paste_method": "DirectInput"})", util::log::Level::Info,
       "[SETTINGS] Migrating deprecated DirectInput paste method to CtrlV"},
      {R"({"paste_method": "Tele-Pathy"})", util::log::Level::Warn,
       "[SETTINGS] Unknown paste method 'Tele-Pathy', defaulting to Smart"},
      {R"({"text_post_processing_method": "WeIrd"})", util::log::Level::Warn,
       "[SETTINGS] Unknown text post-processing method 'WeIrd', defaulting to Auto"},
  };
  for (const auto& line : lines) {
    // A fresh sink for each input keeps a line logged by an earlier one from satisfying this
    // check.
    util::log::CaptureSink capture;
    ASSERT_TRUE(from_json_text(line.text, false).has_value());
    EXPECT_TRUE(capture.contains(line.level, "corva::settings", line.message)) << line.message;
  }
  // A name that differs only in case is a normal match, so CTRL_V must leave no record at all.
  util::log::CaptureSink capture;
  ASSERT_TRUE(from_json_text(R"({"paste_method": "CTRL_V"})", false).has_value());
  EXPECT_TRUE(capture.records().empty());
}

TEST(SettingsJsonReader, ErrorsOfTextCarryAPosition) {
  // The stray word stands on the third line of the text, after two line breaks, and lines are
  // counted from 1.
  auto syntax = from_json_text("{\n  \"hotkey\": \"a\",\n  oops\n}", false);
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().line, 3u);
  EXPECT_GT(syntax.error().column, 0u);

  auto type = from_json_text("{\n  \"auto_paste\": true,\n  \"hotkey\": null\n}", false);
  ASSERT_FALSE(type.has_value());
  EXPECT_EQ(type.error().message, "invalid type: null, expected a string");
  EXPECT_EQ(type.error().line, 3u);
  // Only the beginning is compared, which pins the line but leaves the exact column open.
  EXPECT_TRUE(type.error().debug().starts_with(R"(Error("invalid type: null, expected a string", line: 3, column: )"))
      << type.error().debug();
  EXPECT_NE(type.error().display().find(" at line 3 column "), std::string::npos);

  // The same mistake in a parsed value has no text to point into, so display() gives the bare
  // message without the "at line" part.
  auto value = from_json_value(nlohmann::json{{"hotkey", nullptr}}, false);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().display(), "invalid type: null, expected a string");
}

// A record meant to be hard to write and read back: it moves most members off their defaults and
// uses limits, empty but present strings, and text that needs escaping. A member left at its
// default could be lost in writing without the comparison noticing, so a new member should get a
// different value here.
AppSettings edge_record() {
  AppSettings s = AppSettings::defaults(false);
  // Combines quotes, a backslash, control characters and characters of two and four UTF-8 bytes.
  // The space after \x01 also ends the hex escape, which would otherwise take in any hex digits
  // that follow.
  s.hotkey = "cmd+\"shift\"\\\n\t\x01 ñ 🎙";
  s.recording_mode = RecordingMode::Toggle;
  // An empty string is a present value and must not come back as null.
  s.selected_microphone = "";
  s.model_path = "/models/ggml-small-q5_1.bin";
  s.selected_model = WhisperModel::Turbo;
  s.auto_paste = false;
  s.paste_method = PasteMethod::NativeInjection;
  s.clipboard_handling = ClipboardHandling::CopyToClipboard;
  s.model_unload_timeout = ModelUnloadTimeout::Immediately;
  s.selected_language = "de";
  // The largest float below 1, about 0.99999994. Written with too few digits it would read back as
  // 1.0 or as another neighbour.
  s.audio_feedback_volume = std::nextafter(1.0f, 0.0f);
  s.selected_output_device = "Speakers";
  s.onboarding_completed = true;
  s.autostart = false;
  s.overlay_position = OverlayPosition::custom(INT32_MIN, INT32_MAX);
  s.history_retention_days = UINT32_MAX;
  s.logging_level = LogLevel::Error;
  s.hardware_acceleration_mode = HardwareAccelerationMode::CpuOnly;
  s.whisper_no_timestamps = true;
  s.whisper_metal_flash_attn = true;
  s.mute_while_recording = false;
  // The smallest positive float, about 1.4e-45, which would turn into zero if subnormal values
  // were flushed on the way.
  s.silence_gate_level = std::numeric_limits<float>::denorm_min();
  s.clamshell_microphone = "Built-in";
  s.custom_words = {"", "Corvane", "naïve \"quoted\""};
  s.text_post_processing_method = TextPostProcessingMethod::Regex;
  s.lite_mode = true;
  return s;
}

TEST(SettingsJsonReader, WrittenRecordsReadBackUnchanged) {
  // Values that expose lost digits or range: 3.4028235e38 is the largest finite float, and
  // 0.33333334 and 123456.79 need eight significant digits.
  const float floats[] = {0.1f,        1e-7f,      3.4028235e38f,
                          0.33333334f, 123456.79f, std::numeric_limits<float>::denorm_min()};
  std::vector<AppSettings> records = {AppSettings::defaults(false), AppSettings::defaults(true), edge_record()};
  for (float f : floats) {
    AppSettings s = edge_record();
    s.audio_feedback_volume = f;
    // The negated value covers the sign as well, at no cost of further records.
    s.silence_gate_level = -f;
    records.push_back(s);
  }
  for (const auto& record : records) {
    for (const std::string& text : {to_json_text(record), to_pretty_json_text(record)}) {
      // Passing false is right even for the portable record: all keys are written, so no absent
      // value has to be filled in by mode.
      auto read = from_json_text(text, false);
      ASSERT_TRUE(read.has_value()) << read.error().display() << "\n" << text;
      EXPECT_EQ(*read, record) << text;
      // EXPECT_EQ compares floats exactly, without tolerance, so a difference in the last bit is a
      // failure.
      EXPECT_EQ(read->audio_feedback_volume, record.audio_feedback_volume);
    }
    // Skips the text altogether, so the numbers must also survive as they are stored in the JSON
    // value.
    auto from_value = from_json_value(to_json(record), false);
    ASSERT_TRUE(from_value.has_value());
    EXPECT_EQ(*from_value, record);
  }
}

}  // namespace
}  // namespace corva::core
