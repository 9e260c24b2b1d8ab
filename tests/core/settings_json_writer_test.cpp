/*
 * Pins down the JSON written for a settings record, since the exact text counts and not only its
 * meaning. to_json builds the value, and to_json_text and to_pretty_json_text give its compact and
 * indented text. The tests compare layout, key order, number format, escaping and the treatment of
 * absent texts, mostly starting from the default record and changing one or two members.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/settings_json.hpp"

namespace corva::core {
namespace {

// The text is compared character by character: two spaces of indent, an empty list on one line and
// no line break after the closing brace. A new member or a changed default has to be entered here
// at its place in the order.
constexpr std::string_view kDefaultPretty = R"({
  "hotkey": "option+space",
  "recording_mode": "push_to_talk",
  "selected_microphone": null,
  "model_path": null,
  "selected_model": "small",
  "auto_paste": true,
  "paste_method": "smart",
  "clipboard_handling": "dont_modify",
  "model_unload_timeout": "five_minutes",
  "selected_language": "auto",
  "audio_feedback": true,
  "audio_feedback_volume": 0.7,
  "selected_output_device": null,
  "onboarding_completed": false,
  "autostart": true,
  "start_hidden": true,
  "show_overlay": true,
  "check_updates": true,
  "overlay_position": "center",
  "history_retention_days": 30,
  "logging_level": "info",
  "hardware_acceleration_mode": "auto",
  "whisper_no_timestamps": false,
  "whisper_metal_flash_attn": false,
  "mute_while_recording": true,
  "silence_gate_level": 28.0,
  "always_on_microphone": false,
  "clamshell_microphone": null,
  "context_awareness_enabled": false,
  "custom_words": [],
  "text_post_processing_enabled": true,
  "text_post_processing_method": "auto",
  "lite_mode": false
})";

TEST(SettingsJsonWriter, DefaultRecordHasTheExactPrettyLayout) {
  EXPECT_EQ(to_pretty_json_text(AppSettings::defaults(false)), kDefaultPretty);
}

TEST(SettingsJsonWriter, CompactFormHasNoWhiteSpaceBetweenTokens) {
  const std::string compact = to_json_text(AppSettings::defaults(false));
  EXPECT_TRUE(
      compact.starts_with(R"({"hotkey":"option+space","recording_mode":"push_to_talk","selected_microphone":null,)"));
  EXPECT_TRUE(compact.ends_with(
      R"("custom_words":[],"text_post_processing_enabled":true,"text_post_processing_method":"auto","lite_mode":false})"));
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // This search works because no default value contains a colon followed by a space.
  EXPECT_EQ(compact.find(": "), std::string::npos);
}

TEST(SettingsJsonWriter, WritesEveryKeyOnceInDeclarationOrder) {
  const auto json = to_json(AppSettings::defaults(false));
  // Must stop the test on a mismatch, because the loop uses its index to look into
  // settings_keys().
  ASSERT_EQ(json.size(), SETTINGS_KEY_COUNT);
  std::size_t index = 0;
  for (auto member = json.begin(); member != json.end(); ++member, ++index) {
    EXPECT_EQ(member.key(), settings_keys()[index]);
  }
}

TEST(SettingsJsonWriter, PortableDefaultsWriteTheirSwitchesOff) {
  const auto json = to_json(AppSettings::defaults(true));
  EXPECT_EQ(json["autostart"], false);
  EXPECT_EQ(json["start_hidden"], false);
  EXPECT_EQ(json["check_updates"], false);
  // The overlay switch does not depend on portable mode and stays on.
  EXPECT_EQ(json["show_overlay"], true);
}

TEST(SettingsJsonWriter, CustomPositionIsAnObjectWithXThenY) {
  AppSettings settings;
  settings.overlay_position = OverlayPosition::custom(-20, 15);
  settings.custom_words = {"Corvane", "Kubernetes"};
  const std::string pretty = to_pretty_json_text(settings);
  // The search text includes the line breaks and indents, so it checks nesting depth and the order
  // of x and y together.
  EXPECT_NE(
      pretty.find("  \"overlay_position\": {\n    \"custom\": {\n      \"x\": -20,\n      \"y\": 15\n    }\n  },\n"),
      std::string::npos)
      << pretty;
  EXPECT_NE(pretty.find("  \"custom_words\": [\n    \"Corvane\",\n    \"Kubernetes\"\n  ],\n"), std::string::npos)
      << pretty;
}

struct FloatCase {
  float value;
  std::string_view text;
};

TEST(SettingsJsonWriter, FloatsUseTheShortestTextOfTheThirtyTwoBitValue) {
  // Going through double would spoil these: 0.7f widened is about 0.699999988, yet the shortest
  // text that gives the same float is 0.7. Whole numbers keep a decimal part, as in 28.0.
  const FloatCase cases[] = {
      {0.7f, "0.7"},
      {28.0f, "28.0"},
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {100.0f, "100.0"},
      {0.33333334f, "0.33333334"},
  };
  for (const auto& c : cases) {
    AppSettings settings;
    settings.audio_feedback_volume = c.value;
    const std::string compact = to_json_text(settings);
    // The comma after the number closes the match, so 0.1 cannot pass on the beginning of a longer
    // number such as 0.10000000149.
    EXPECT_NE(compact.find(fmt::format("\"audio_feedback_volume\":{},", c.text)), std::string::npos)
        << c.text << " in " << compact;
  }
}

TEST(SettingsJsonWriter, StringsUseStandardEscaping) {
  AppSettings settings;
  settings.hotkey = "a\"b\\c\n\t\x01/é";
  const std::string compact = to_json_text(settings);
  EXPECT_NE(compact.find(R"("hotkey":"a\"b\\c\n\t\u0001/é")"), std::string::npos) << compact;
}

TEST(SettingsJsonWriter, AbsentOptionalTextsAreNullAndPresentOnesStrings) {
  AppSettings settings = AppSettings::defaults(false);
  settings.selected_microphone = std::string("USB Mic");
  // Present but empty, so it has to be written as "" and not as null.
  settings.model_path = std::string();
  const auto json = to_json(settings);
  EXPECT_EQ(json["selected_microphone"], "USB Mic");
  EXPECT_EQ(json["model_path"], "");
  EXPECT_TRUE(json["clamshell_microphone"].is_null());
}

}  // namespace
}  // namespace corva::core
