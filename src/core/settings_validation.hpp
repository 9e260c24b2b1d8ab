#pragma once
// The validation rules of the settings record, one check per rule, and the repair that
// replaces each invalid field by its default.

#include "core/settings.hpp"

namespace corva::core::validation {

inline constexpr std::int32_t MAX_OVERLAY_COORDINATE = 10000;

bool hotkey_valid(const AppSettings& settings);
bool audio_feedback_volume_valid(const AppSettings& settings);
bool history_retention_days_valid(const AppSettings& settings);
bool silence_gate_level_valid(const AppSettings& settings);
bool overlay_position_valid(const AppSettings& settings);

// Replaces every field that breaks its rule by the same field of `defaults`.
void repair_invalid_fields(AppSettings& settings, const AppSettings& defaults);

}  // namespace corva::core::validation
