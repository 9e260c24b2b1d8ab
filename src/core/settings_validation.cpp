/*
 * Holds the rules for valid settings and applies them in two ways. AppSettings::validate stops at
 * the first broken rule and returns it as an error, while repair_invalid_fields puts defaults in
 * place of bad fields and carries on. Both draw on the same checks: the `_valid` functions return
 * true for a good field, whereas the `_fault` functions return a text for a bad one and nothing
 * for a good one.
 */
#include "core/settings_validation.hpp"

#include <fmt/format.h>

#include <algorithm>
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

// Two comparisons instead of an absolute value, which would overflow for -2147483648.
bool coordinate_valid(std::int32_t value) {
  return value >= -MAX_OVERLAY_COORDINATE && value <= MAX_OVERLAY_COORDINATE;
}

// Only logs: a missing model file does not make the settings invalid. An unset or empty path is
// passed over.
void warn_when_model_path_missing(const AppSettings& settings) {
  if (!settings.model_path || settings.model_path->empty()) return;
  // With an error code the status call reports failure without throwing; a path that cannot be
  // examined gets the same warning as one that is absent.
  std::error_code ec;
  const auto status = std::filesystem::status(*settings.model_path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) {
    util::log::warn(SETTINGS_LOG_TARGET, "[SETTINGS] Model path does not exist: {}", *settings.model_path);
  }
}

// The direction embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) change
// how the text around them is shown: "abc\u202Edef" reads as "abcfed".
bool is_direction_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// ASCII only, so "en-US" and "pt_BR" pass while each byte of a non-ASCII letter is refused.
bool language_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '_';
}

}  // namespace

// Works on code points because the direction controls take three bytes each in UTF-8 and cannot be
// seen in a single char.
bool has_control_character(std::string_view text) {
  return std::ranges::any_of(util::to_code_points(text),
                             [](char32_t c) { return util::is_control(c) || is_direction_control(c); });
}

// True for empty text as well, since all_of holds over nothing.
bool shows_nothing(std::string_view text) {
  return std::ranges::all_of(util::to_code_points(text),
                             [](char32_t c) { return util::is_white_space(c) || util::is_format(c); });
}

// Says nothing about a blank hotkey; hotkey_valid covers that, so both checks are needed.
std::optional<std::string> hotkey_text_fault(std::string_view hotkey) {
  if (util::char_count(hotkey) > MAX_HOTKEY_CHARS)
    return fmt::format("Hotkey cannot exceed {} characters", MAX_HOTKEY_CHARS);
  if (has_control_character(hotkey)) return "Hotkey cannot contain control characters";
  return std::nullopt;
}

std::optional<std::string> model_path_fault(const std::optional<std::string>& model_path) {
  if (!model_path) return std::nullopt;
  // Counted in bytes, unlike the hotkey and word limits, which count characters.
  if (model_path->size() > MAX_MODEL_PATH_BYTES)
    return fmt::format("Model path cannot exceed {} bytes", MAX_MODEL_PATH_BYTES);
  // System calls take paths as C strings, which would end at the NUL and name another file.
  if (model_path->find('\0') != std::string::npos) return "Model path cannot contain a NUL character";
  return std::nullopt;
}

std::optional<std::string> language_fault(std::string_view language) {
  // Bytes equal characters for any text that passes the next check, as it admits ASCII alone. An
  // empty language passes both.
  if (language.size() > MAX_LANGUAGE_CHARS)
    return fmt::format("Language cannot exceed {} characters", MAX_LANGUAGE_CHARS);
  if (!std::ranges::all_of(language, language_character)) return fmt::format("Invalid language: {}", language);
  return std::nullopt;
}

std::optional<std::string> custom_word_fault(std::string_view word) {
  if (util::trim(word).empty()) return "Word cannot be empty";
  if (util::char_count(word) > MAX_CUSTOM_WORD_CHARS)
    return fmt::format("Word cannot exceed {} characters", MAX_CUSTOM_WORD_CHARS);
  if (has_control_character(word)) return "Word cannot contain control characters";
  // Catches what the trim above lets through: words of format characters, perhaps mixed with
  // spaces.
  if (shows_nothing(word)) return "Word contains only invalid characters";
  return std::nullopt;
}

std::optional<std::string> custom_words_fault(const std::vector<std::string>& words) {
  if (words.size() > MAX_CUSTOM_WORDS) return fmt::format("Custom vocabulary cannot exceed {} words", MAX_CUSTOM_WORDS);
  for (const auto& word : words) {
    if (auto fault = custom_word_fault(word)) return fault;
  }
  return std::nullopt;
}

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

// Coordinates matter only for a custom position; for the other kinds they are ignored.
bool overlay_position_valid(const AppSettings& settings) {
  const auto& position = settings.overlay_position;
  return !position.is_custom() || (coordinate_valid(position.x) && coordinate_valid(position.y));
}

// The defaults are copied in without a check of their own, so they must be valid already.
void repair_invalid_fields(AppSettings& settings, const AppSettings& defaults) {
  if (!hotkey_valid(settings)) settings.hotkey = defaults.hotkey;
  if (!audio_feedback_volume_valid(settings)) settings.audio_feedback_volume = defaults.audio_feedback_volume;
  if (!history_retention_days_valid(settings)) settings.history_retention_days = defaults.history_retention_days;
  if (!silence_gate_level_valid(settings)) settings.silence_gate_level = defaults.silence_gate_level;
  if (!overlay_position_valid(settings)) settings.overlay_position = defaults.overlay_position;
  if (hotkey_text_fault(settings.hotkey)) settings.hotkey = defaults.hotkey;
  if (model_path_fault(settings.model_path)) settings.model_path = defaults.model_path;
  if (language_fault(settings.selected_language)) settings.selected_language = defaults.selected_language;
  // Bad words are dropped one by one, and before the cut below. One bad word in a list one over
  // the limit thus costs no good word; cutting first could lose the last one.
  std::erase_if(settings.custom_words, [](const std::string& word) { return custom_word_fault(word).has_value(); });
  if (settings.custom_words.size() > MAX_CUSTOM_WORDS) settings.custom_words.resize(MAX_CUSTOM_WORDS);
}

}  // namespace validation

std::expected<void, CorvaError> AppSettings::validate() const {
  using namespace validation;
  if (!hotkey_valid(*this)) return std::unexpected(CorvaError::settings("Hotkey cannot be empty"));
  // Runs before the remaining checks, so the warning can appear even when validation then fails.
  warn_when_model_path_missing(*this);
  if (!audio_feedback_volume_valid(*this)) {
    return std::unexpected(CorvaError::settings("Audio feedback volume must be between 0.0 and 1.0"));
  }
  // The range is spelled out again to give each end its own message, so it must change together
  // with history_retention_days_valid.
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
  // All four checks run before the loop starts; their order in the braces decides which fault is
  // reported.
  for (const auto& fault : {hotkey_text_fault(hotkey), model_path_fault(model_path), language_fault(selected_language),
                            custom_words_fault(custom_words)}) {
    if (fault) return std::unexpected(CorvaError::settings(*fault));
  }
  return {};
}

}  // namespace corva::core
