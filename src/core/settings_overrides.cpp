#include "core/settings_overrides.hpp"

#include <array>

#include "core/settings_json.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::core {
namespace {

// A variable counts as set only when it exists and holds valid UTF-8.
std::optional<std::string> text_variable(const Environment& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || !util::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

bool autopaste_value_is_on(std::string_view value) {
  constexpr std::array<std::string_view, 6> kOn = {"1", "on", "yes", "true", "TRUE", "True"};
  for (std::string_view on : kOn) {
    if (value == on) return true;
  }
  return false;
}

void apply_env_overrides(AppSettings& settings, const Environment& env) {
  if (auto hotkey = text_variable(env, "CORVA_HOTKEY")) {
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] CORVA_HOTKEY env override: {}", *hotkey);
    settings.hotkey = std::move(*hotkey);
  }
  auto model_path = text_variable(env, "WHISPER_MODEL");
  if (!model_path) model_path = text_variable(env, "CORVA_MODEL_PATH");
  if (model_path) {
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Model path env override: {}", *model_path);
    settings.model_path = std::move(model_path);
  }
  if (auto autopaste = text_variable(env, "CORVA_AUTOPASTE")) {
    settings.auto_paste = autopaste_value_is_on(*autopaste);
    util::log::info(SETTINGS_LOG_TARGET, "[SETTINGS] Auto-paste env override: {}",
                    settings.auto_paste ? "true" : "false");
  }
}

}  // namespace corva::core
