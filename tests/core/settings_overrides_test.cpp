/*
 * Checks how environment variables change a settings record that is already filled.
 * apply_env_overrides gets the record and an environment held in a map, so the tests do not depend
 * on the variables of the process running them. The first test compares whole records against a
 * table, and the others look at the accepted spellings of the auto-paste switch and at the log
 * lines.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/settings_overrides.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

// Here change describes the difference from the starting record, and a do-nothing lambda means
// that the variables must have no effect.
struct OverrideCase {
  std::string label;
  core::MapEnvironment env;
  std::function<void(AppSettings&)> change;
};

std::vector<OverrideCase> override_cases() {
  // Text that is not valid UTF-8, such as a lone \xff, counts as if the variable were not set. So
  // WHISPER_MODEL normally wins over CORVA_MODEL_PATH, but gives way to it when its own text is
  // invalid. An empty string is valid and does replace the old value.
  return {
      {"nothing set", {}, [](AppSettings&) {}},
      {"unrelated variables", {{"HOME", "/home/u"}, {"CORVA_OTHER", "1"}}, [](AppSettings&) {}},
      {"hotkey taken unchanged",
       {{"CORVA_HOTKEY", "  ctrl+shift+d "}},
       [](AppSettings& s) { s.hotkey = "  ctrl+shift+d "; }},
      {"empty hotkey", {{"CORVA_HOTKEY", ""}}, [](AppSettings& s) { s.hotkey = ""; }},
      {"hotkey not unicode", {{"CORVA_HOTKEY", "ctrl+\xff"}}, [](AppSettings&) {}},
      {"whisper model",
       {{"WHISPER_MODEL", "/no/such/model.bin"}},
       [](AppSettings& s) { s.model_path = "/no/such/model.bin"; }},
      {"model path", {{"CORVA_MODEL_PATH", "/m.bin"}}, [](AppSettings& s) { s.model_path = "/m.bin"; }},
      {"whisper model wins",
       {{"CORVA_MODEL_PATH", "/b.bin"}, {"WHISPER_MODEL", "/a.bin"}},
       [](AppSettings& s) { s.model_path = "/a.bin"; }},
      {"invalid whisper model falls to model path",
       {{"CORVA_MODEL_PATH", "/b.bin"}, {"WHISPER_MODEL", "\xc3"}},
       [](AppSettings& s) { s.model_path = "/b.bin"; }},
      {"empty model path is present", {{"WHISPER_MODEL", ""}}, [](AppSettings& s) { s.model_path = ""; }},
      {"autopaste invalid text ignored", {{"CORVA_AUTOPASTE", "\xfe"}}, [](AppSettings&) {}},
  };
}

TEST(SettingsOverrides, ApplyInOrderFromTheGivenEnvironment) {
  for (const auto& c : override_cases()) {
    AppSettings settings = AppSettings::defaults(false);
    // A path set beforehand shows both outcomes: it must survive when no model variable applies
    // and be replaced when one does.
    settings.model_path = "/from/file.bin";
    AppSettings expected = settings;
    c.change(expected);
    util::log::CaptureSink quiet;
    apply_env_overrides(settings, c.env);
    EXPECT_EQ(settings, expected) << c.label;
  }
}

TEST(SettingsOverrides, AutopasteAcceptsExactlySixSpellings) {
  // Matching is by exact spelling, so "Yes" and " true" are not accepted as on. They are not
  // ignored either: other valid text, even an empty one, switches auto-paste off.
  const std::pair<std::string_view, bool> cases[] = {
      {"1", true},     {"on", true},     {"yes", true},    {"true", true}, {"TRUE", true},
      {"True", true},  {"0", false},     {"", false},      {"Yes", false}, {"ON", false},
      {"tRUE", false}, {" true", false}, {"false", false}, {"YES", false}, {"2", false},
  };
  for (const auto& [value, on] : cases) {
    // Starting from both states proves that the value is really assigned. With "2", a switch that
    // was on has to end up off.
    for (const bool before : {false, true}) {
      AppSettings settings = AppSettings::defaults(false);
      settings.auto_paste = before;
      util::log::CaptureSink capture;
      apply_env_overrides(settings, core::MapEnvironment{{"CORVA_AUTOPASTE", std::string(value)}});
      EXPECT_EQ(settings.auto_paste, on) << '"' << value << '"';
      EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings",
                                   std::string("[SETTINGS] Auto-paste env override: ") + (on ? "true" : "false")));
    }
  }
}

TEST(SettingsOverrides, EachOverrideIsLogged) {
  AppSettings settings = AppSettings::defaults(false);
  util::log::CaptureSink capture;
  apply_env_overrides(settings, core::MapEnvironment{{"CORVA_HOTKEY", "f9"}, {"CORVA_MODEL_PATH", "/m.bin"}});
  EXPECT_TRUE(capture.contains(util::log::Level::Info, "corva::settings", "[SETTINGS] CORVA_HOTKEY env override: f9"));
  EXPECT_TRUE(
      capture.contains(util::log::Level::Info, "corva::settings", "[SETTINGS] Model path env override: /m.bin"));
  // The exact count rules out extra lines, for instance for the auto-paste variable, which is not
  // set here.
  EXPECT_EQ(capture.records().size(), 2u);
}

}  // namespace
}  // namespace corva::core
