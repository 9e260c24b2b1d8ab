#include "core/settings_validation.hpp"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/settings_json.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::core {
namespace validation {
namespace {

// NaN fails every comparison, so the bounds are checked as "finite and inside".
bool float_within(float value, float low, float high) { return std::isfinite(value) && value >= low && value <= high; }

bool coordinate_valid(std::int32_t value) {
  return value >= -MAX_OVERLAY_COORDINATE && value <= MAX_OVERLAY_COORDINATE;
}

void warn_when_model_path_missing(const AppSettings& settings) {
  if (!settings.model_path || settings.model_path->empty()) return;
  std::error_code ec;
  const auto status = std::filesystem::status(*settings.model_path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) {
    util::log::warn(SETTINGS_LOG_TARGET, "[SETTINGS] Model path does not exist: {}", *settings.model_path);
  }
}

}  // namespace

bool hotkey_valid(const AppSettings& settings) { return !util::trim(settings.hotkey).empty(); }

bool audio_feedback_volume_valid(const AppSettings& settings) {
  return float_within(settings.audio_feedback_volume, 0.0f, 1.0f);
}

bool history_retention_days_valid(const AppSettings& settings) {
  return settings.history_retention_days >= 1 && settings.history_retention_days <= 365;
}

bool silence_gate_level_valid(const AppSettings& settings) {
  return float_within(settings.silence_gate_level, 0.0f, 100.0f);
}

bool overlay_position_valid(const AppSettings& settings) {
  const auto& position = settings.overlay_position;
  return !position.is_custom() || (coordinate_valid(position.x) && coordinate_valid(position.y));
}

void repair_invalid_fields(AppSettings& settings, const AppSettings& defaults) {
  if (!hotkey_valid(settings)) settings.hotkey = defaults.hotkey;
  if (!audio_feedback_volume_valid(settings)) settings.audio_feedback_volume = defaults.audio_feedback_volume;
  if (!history_retention_days_valid(settings)) settings.history_retention_days = defaults.history_retention_days;
  if (!silence_gate_level_valid(settings)) settings.silence_gate_level = defaults.silence_gate_level;
  if (!overlay_position_valid(settings)) settings.overlay_position = defaults.overlay_position;
}

}  // namespace validation

std::expected<void, CorvaError> AppSettings::validate() const {
  using namespace validation;
  if (!hotkey_valid(*this)) return std::unexpected(CorvaError::settings("Hotkey cannot be empty"));
  warn_when_model_path_missing(*this);
  if (!audio_feedback_volume_valid(*this)) {
    return std::unexpected(CorvaError::settings("Audio feedback volume must be between 0.0 and 1.0"));
  }
  if (history_retention_days == 0)
    return std::unexpected(CorvaError::settings("History retention days must be at least 1"));
  if (history_retention_days > 365)
    return std::unexpected(CorvaError::settings("History retention days cannot exceed 365"));
  if (!silence_gate_level_valid(*this)) {
    return std::unexpected(CorvaError::settings("Silence gate level must be between 0 and 100"));
  }
  if (!overlay_position_valid(*this)) {
    return std::unexpected(CorvaError::settings("Overlay position coordinates are out of reasonable range"));
  }
  return {};
}

}  // namespace corva::core
