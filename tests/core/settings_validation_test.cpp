/*
 * Checks the rules that validate() applies to the settings and the repair that replaces what
 * breaks them. A table of small edits is run against default settings, one row at a time, and the
 * outcome is compared with the row's expected message. Validation reports the first broken rule,
 * both in its result and in the log, so the log is captured afresh for each row. A model path that
 * does not exist is a warning and not an error. The repair test compares whole settings objects,
 * which also catches a field that was changed by mistake.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/settings.hpp"
#include "core/settings_validation.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

// One row of the table: an edit applied to default settings and the rule text it should provoke.
// The text leaves out the "Settings error: " prefix, which the test adds when it compares.
struct BoundCase {
  std::string label;
  std::function<void(AppSettings&)> change;
  std::string message;  // empty: valid
};

// Numeric limits are probed on both sides: 365 days pass and 366 fail, a volume of 1.0 passes and
// the next larger float fails. Texts with an embedded NUL are built with an explicit length, such
// as 6 for "ctrl+" plus the NUL, because a plain literal conversion would stop at the NUL and the
// row would test a harmless text.
std::vector<BoundCase> bound_cases() {
  return {
      {"defaults", [](AppSettings&) {}, ""},
      {"hotkey empty", [](AppSettings& s) { s.hotkey = ""; }, "Hotkey cannot be empty"},
      {"hotkey blanks", [](AppSettings& s) { s.hotkey = " \t\n"; }, "Hotkey cannot be empty"},
      {"hotkey unicode space", [](AppSettings& s) { s.hotkey = "\u3000\u00a0"; }, "Hotkey cannot be empty"},
      {"hotkey padded", [](AppSettings& s) { s.hotkey = " f5 "; }, ""},
      {"volume 0", [](AppSettings& s) { s.audio_feedback_volume = 0.0f; }, ""},
      {"volume 1", [](AppSettings& s) { s.audio_feedback_volume = 1.0f; }, ""},
      {"volume above 1", [](AppSettings& s) { s.audio_feedback_volume = std::nextafter(1.0f, 2.0f); },
       "Audio feedback volume must be between 0.0 and 1.0"},
      {"volume below 0", [](AppSettings& s) { s.audio_feedback_volume = -0.0001f; },
       "Audio feedback volume must be between 0.0 and 1.0"},
      // NaN fails every comparison: a bound written as "not below and not above" would let it through.
      {"volume NaN", [](AppSettings& s) { s.audio_feedback_volume = std::nanf(""); },
       "Audio feedback volume must be between 0.0 and 1.0"},
      {"volume infinite", [](AppSettings& s) { s.audio_feedback_volume = INFINITY; },
       "Audio feedback volume must be between 0.0 and 1.0"},
      {"days 0", [](AppSettings& s) { s.history_retention_days = 0; }, "History retention days must be at least 1"},
      {"days 1", [](AppSettings& s) { s.history_retention_days = 1; }, ""},
      {"days 365", [](AppSettings& s) { s.history_retention_days = 365; }, ""},
      {"days 366", [](AppSettings& s) { s.history_retention_days = 366; }, "History retention days cannot exceed 365"},
      {"days largest", [](AppSettings& s) { s.history_retention_days = UINT32_MAX; },
       "History retention days cannot exceed 365"},
      {"gate 0", [](AppSettings& s) { s.silence_gate_level = 0.0f; }, ""},
      {"gate 100", [](AppSettings& s) { s.silence_gate_level = 100.0f; }, ""},
      {"gate above", [](AppSettings& s) { s.silence_gate_level = 100.01f; },
       "Silence gate level must be between 0 and 100"},
      {"gate below", [](AppSettings& s) { s.silence_gate_level = -1.0f; },
       "Silence gate level must be between 0 and 100"},
      {"gate NaN", [](AppSettings& s) { s.silence_gate_level = -std::nanf(""); },
       "Silence gate level must be between 0 and 100"},
      {"gate minus infinity", [](AppSettings& s) { s.silence_gate_level = -INFINITY; },
       "Silence gate level must be between 0 and 100"},
      {"custom corners", [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(-10000, 10000); }, ""},
      {"custom x beyond", [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(10001, 0); },
       "Overlay position coordinates are out of reasonable range"},
      {"custom y beyond", [](AppSettings& s) { s.overlay_position = OverlayPosition::custom(0, -10001); },
       "Overlay position coordinates are out of reasonable range"},
      {"hotkey with NUL", [](AppSettings& s) { s.hotkey = std::string("ctrl+\0", 6); },
       "Hotkey cannot contain control characters"},
      {"hotkey of 100", [](AppSettings& s) { s.hotkey = std::string(100, 'k'); }, ""},
      {"hotkey of 101", [](AppSettings& s) { s.hotkey = std::string(101, 'k'); },
       "Hotkey cannot exceed 100 characters"},
      {"model path with NUL", [](AppSettings& s) { s.model_path = std::string("/m/a\0b", 6); },
       "Model path cannot contain a NUL character"},
      {"model path of 4097", [](AppSettings& s) { s.model_path = std::string(4097, 'p'); },
       "Model path cannot exceed 4096 bytes"},
      {"language empty", [](AppSettings& s) { s.selected_language = ""; }, ""},
      {"language path", [](AppSettings& s) { s.selected_language = "../../x"; }, "Invalid language: ../../x"},
      {"language of 33", [](AppSettings& s) { s.selected_language = std::string(33, 'e'); },
       "Language cannot exceed 32 characters"},
      {"words as the page makes them",
       [](AppSettings& s) {
         // Validation neither trims nor looks for duplicates: " a " and "a" may stand side by
         // side, and words outside ASCII are accepted.
         s.custom_words = {" a ", "a", "Zürich", "東京"};
       },
       ""},
      {"word empty",
       [](AppSettings& s) {
         // A usable first word does not save the list; one empty entry makes the whole settings
         // object invalid.
         s.custom_words = {"ok", ""};
       },
       "Word cannot be empty"},
      {"word of blanks", [](AppSettings& s) { s.custom_words = {"   "}; }, "Word cannot be empty"},
      {"word of 51", [](AppSettings& s) { s.custom_words = {std::string(51, 'w')}; },
       "Word cannot exceed 50 characters"},
      {"word with a line feed", [](AppSettings& s) { s.custom_words = {"a\nb"}; },
       "Word cannot contain control characters"},
      {"word with a direction override", [](AppSettings& s) { s.custom_words = {"abc\u202Edef"}; },
       "Word cannot contain control characters"},
      {"word of zero-width characters", [](AppSettings& s) { s.custom_words = {"\u200B\u200D\u2060"}; },
       "Word contains only invalid characters"},
      {"1000 words", [](AppSettings& s) { s.custom_words.assign(1000, "w"); }, ""},
      {"1001 words", [](AppSettings& s) { s.custom_words.assign(1001, "w"); },
       "Custom vocabulary cannot exceed 1000 words"},
      {"first rule wins",
       [](AppSettings& s) {
         // Both edits break a rule. The expected message is the one for the hotkey, so the hotkey
         // has to be checked before the retention days, whatever the order of the assignments
         // here.
         s.history_retention_days = 0;
         s.hotkey = "   ";
       },
       "Hotkey cannot be empty"},
      {"volume before days",
       [](AppSettings& s) {
         // Again two broken rules, and the volume has to be reported ahead of the days. Moving the
         // days check forward in validate() would fail this row.
         s.history_retention_days = 0;
         s.audio_feedback_volume = 2.0f;
       },
       "Audio feedback volume must be between 0.0 and 1.0"},
  };
}

TEST(SettingsValidation, BoundsAreInclusiveAndTheFirstFailingRuleIsReported) {
  for (const auto& c : bound_cases()) {
    // Fresh defaults for each row keep an edit from leaking into the next one, where it could be
    // reported as the first failing rule.
    AppSettings settings = AppSettings::defaults(false);
    c.change(settings);
    // Several rows share a message, for example the three unusable hotkeys that give "Hotkey
    // cannot be empty". A new sink per row means that a line logged for an earlier row cannot
    // satisfy the check below.
    util::log::CaptureSink capture;
    auto result = settings.validate();
    if (c.message.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.label << ": " << result.error().display();
      continue;
    }
    // ASSERT and not EXPECT: the lines below read error(), which must not happen when validation
    // has unexpectedly succeeded. It ends the whole test, so later rows are not run.
    ASSERT_FALSE(result.has_value()) << c.label;
    EXPECT_EQ(result.error().kind(), core::CorvaError::Kind::SettingsError) << c.label;
    EXPECT_EQ(result.error().display(), "Settings error: " + c.message) << c.label;
    // The failure is logged as well as returned, at Error level and with the same text that
    // display() gives.
    EXPECT_TRUE(capture.contains(util::log::Level::Error, "corva::errors", "Settings error: " + c.message)) << c.label;
  }
}

// The model file may be absent, for instance when it has been moved, without making the settings
// invalid. The path still appears in a warning so that the cause can be found in the log.
TEST(SettingsValidation, MissingModelPathOnlyWarns) {
  AppSettings settings = AppSettings::defaults(false);
  settings.model_path = "/nonexistent/corva/model.bin";
  util::log::CaptureSink capture;
  EXPECT_TRUE(settings.validate().has_value());
  EXPECT_TRUE(capture.contains(util::log::Level::Warn, "corva::settings",
                               "[SETTINGS] Model path does not exist: /nonexistent/corva/model.bin"));

  // An empty path means that no model is chosen. That is valid too and must stay silent, so a
  // second sink is opened here that does not contain the warning from above.
  settings.model_path = "";
  util::log::CaptureSink quiet;
  EXPECT_TRUE(settings.validate().has_value());
  EXPECT_TRUE(quiet.records().empty());
}

// Repair takes the settings to mend and a set of defaults to draw from. It is tried on valid,
// partly broken, unusable text and non-finite values in turn.
TEST(SettingsValidation, RepairReplacesOnlyTheInvalidFields) {
  AppSettings settings = AppSettings::defaults(false);
  settings.hotkey = " ";
  settings.audio_feedback_volume = 1.5f;
  settings.history_retention_days = 400;
  settings.silence_gate_level = 101.0f;
  // Only y is beyond 10000, yet the position is one field: the expected result has the complete
  // default position and does not keep x from this one.
  settings.overlay_position = OverlayPosition::custom(0, 20000);
  // The one valid change among the broken ones. It has to survive, which shows that repair does
  // not simply copy all the defaults.
  settings.selected_language = "fr";
  // Values that differ from the defaults but are within range must come through unchanged.
  AppSettings valid = AppSettings::defaults(false);
  valid.audio_feedback_volume = 0.2f;
  valid.overlay_position = OverlayPosition::custom(1, 2);
  validation::repair_invalid_fields(valid, AppSettings::defaults(false));
  EXPECT_EQ(valid.audio_feedback_volume, 0.2f);
  EXPECT_EQ(valid.overlay_position, OverlayPosition::custom(1, 2));

  validation::repair_invalid_fields(settings, AppSettings::defaults(false));
  AppSettings expected = AppSettings::defaults(false);
  expected.selected_language = "fr";
  // Comparing the complete objects covers the five replaced fields, the kept language and all
  // other fields that take part in the equality.
  EXPECT_EQ(settings, expected);

  // Unusable texts take their defaults; of the words only the unusable ones go.
  AppSettings texts = AppSettings::defaults(false);
  texts.hotkey = std::string("ctrl+\0", 6);
  texts.model_path = std::string("/m/a\0b", 6);
  texts.selected_language = "../x";
  // Of these five entries the empty one, the one of 51 characters and the one with a control
  // character go. The two others stay, in their original order.
  texts.custom_words = {"keep", "", std::string(51, 'w'), "also kept", "a\x01"};
  validation::repair_invalid_fields(texts, AppSettings::defaults(false));
  AppSettings repaired = AppSettings::defaults(false);
  repaired.custom_words = {"keep", "also kept"};
  EXPECT_EQ(texts, repaired);
  // An overlong list is cut to the limit and not emptied: 1500 words become 1000. Equal words are
  // not merged, otherwise a single "w" would remain.
  texts.custom_words.assign(1500, "w");
  validation::repair_invalid_fields(texts, AppSettings::defaults(false));
  EXPECT_EQ(texts.custom_words.size(), 1000u);

  AppSettings not_finite = AppSettings::defaults(false);
  // NaN is unequal to everything, itself included, so the final comparison can succeed only if the
  // NaN has really been replaced.
  not_finite.audio_feedback_volume = std::nanf("");
  not_finite.silence_gate_level = INFINITY;
  validation::repair_invalid_fields(not_finite, AppSettings::defaults(false));
  EXPECT_EQ(not_finite, AppSettings::defaults(false));
}

}  // namespace
}  // namespace corva::core
