#pragma once
// The environment overrides applied by `AppSettings::load`: CORVA_HOTKEY, WHISPER_MODEL /
// CORVA_MODEL_PATH and CORVA_AUTOPASTE. Values are not validated.

#include "core/environment.hpp"
#include "core/settings.hpp"

namespace corva::core {

// True for exactly "1", "on", "yes", "true", "TRUE" and "True".
bool autopaste_value_is_on(std::string_view value);

void apply_env_overrides(AppSettings& settings, const Environment& env);

}  // namespace corva::core
