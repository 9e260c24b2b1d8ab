/*
 * Collects settings values from environment variables, lays them over a settings record, and can
 * later take them out again. The last two functions recognise an override by comparing values,
 * since the record does not mark where a field came from.
 */
#include "core/settings_overrides.hpp"

#include <array>

#include "core/settings_json.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::core {
namespace {

// A variable counts as set only when it exists and holds valid UTF-8.
std::optional<std::string> text_variable(const Environment& env, std::string_view name) {
  // A variable that is set but empty passes this test and does override.
  auto value = env.get(name);
  if (!value || !util::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

bool autopaste_value_is_on(std::string_view value) {
  // No trimming or case folding: "ON" and "Yes" count as off.
  constexpr std::array<std::string_view, 6> kOn = {"1", "on", "yes", "true", "TRUE", "True"};
  for (std::string_view on : kOn) {
    if (value == on) return true;
  }
  return false;
}

EnvOverrides read_env_overrides(const Environment& env) {
  EnvOverrides overrides;
  overrides.hotkey = text_variable(env, "CORVA_HOTKEY");
  overrides.model_path = text_variable(env, "WHISPER_MODEL");
  // The second name is asked only when the first gives nothing, so WHISPER_MODEL wins when both
  // are set.
  if (!overrides.model_path) overrides.model_path = text_variable(env, "CORVA_MODEL_PATH");
  // Once the variable is set it decides either way: an unrecognised text turns auto-paste off and
  // does not leave the file's value.
  if (auto autopaste = text_variable(env, "CORVA_AUTOPASTE")) overrides.auto_paste = autopaste_value_is_on(*autopaste);
  return overrides;
}

void apply_env_overrides(AppSettings& settings, const Environment& env) {
  auto overrides = read_env_overrides(env);
  if (overrides.hotkey) {
    // Logged before the move, which may leave the string empty.
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] CORVA_HOTKEY env override: {}", *overrides.hotkey);
    settings.hotkey = std::move(*overrides.hotkey);
  }
  if (overrides.model_path) {
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Model path env override: {}", *overrides.model_path);
    settings.model_path = std::move(overrides.model_path);
  }
  if (overrides.auto_paste) {
    settings.auto_paste = *overrides.auto_paste;
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Auto-paste env override: {}",
                    settings.auto_paste ? "true" : "false");
  }
}

bool holds_env_override(const AppSettings& settings, const EnvOverrides& overrides) {
  return (overrides.hotkey && settings.hotkey == *overrides.hotkey) ||
         (overrides.model_path && settings.model_path == overrides.model_path) ||
         (overrides.auto_paste && settings.auto_paste == *overrides.auto_paste);
}

// With an override of "F9" over a file value of "F8", a field still at "F9" goes back to "F8",
// while one changed to "F10" is kept.
void withhold_env_overrides(AppSettings& settings, const EnvOverrides& overrides, const AppSettings& underneath) {
  if (overrides.hotkey && settings.hotkey == *overrides.hotkey) settings.hotkey = underneath.hotkey;
  if (overrides.model_path && settings.model_path == overrides.model_path) settings.model_path = underneath.model_path;
  if (overrides.auto_paste && settings.auto_paste == *overrides.auto_paste) settings.auto_paste = underneath.auto_paste;
}

}  // namespace corva::core
