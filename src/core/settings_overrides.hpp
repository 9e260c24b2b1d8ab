#pragma once
// The environment overrides applied by `AppSettings::load`: CORVA_HOTKEY, WHISPER_MODEL /
// CORVA_MODEL_PATH and CORVA_AUTOPASTE. Values are not validated. They last as long as the
// process: a save writes the file's own value in place of a field that still holds its override.

#include <optional>
#include <string>

#include "core/environment.hpp"
#include "core/settings.hpp"

namespace corva::core {

// True for exactly "1", "on", "yes", "true", "TRUE" and "True".
bool autopaste_value_is_on(std::string_view value);

// The values that the environment puts over the file's; nothing where a variable is not set.
struct EnvOverrides {
  std::optional<std::string> hotkey;
  std::optional<std::string> model_path;
  std::optional<bool> auto_paste;
};

EnvOverrides read_env_overrides(const Environment& env);

void apply_env_overrides(AppSettings& settings, const Environment& env);

// True when a field of `settings` holds the value its override gives.
bool holds_env_override(const AppSettings& settings, const EnvOverrides& overrides);

// Every field that holds its override takes the value of the same field of `underneath`.
void withhold_env_overrides(AppSettings& settings, const EnvOverrides& overrides, const AppSettings& underneath);

}  // namespace corva::core
