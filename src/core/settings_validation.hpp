#pragma once
// The validation rules of the settings record, one check per rule, and the repair that
// replaces each invalid field by its default.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"

namespace corva::core::validation {

inline constexpr std::int32_t MAX_OVERLAY_COORDINATE = 10000;
// Bounds of the texts no user means beyond them (each is kept in the file and read at every
// start; the words are the speech engine's prompt).
inline constexpr std::size_t MAX_HOTKEY_CHARS = 100;
inline constexpr std::size_t MAX_MODEL_PATH_BYTES = 4096;
inline constexpr std::size_t MAX_LANGUAGE_CHARS = 32;
inline constexpr std::size_t MAX_CUSTOM_WORD_CHARS = 50;
inline constexpr std::size_t MAX_CUSTOM_WORDS = 1000;

// A character of general category Cc, or a direction embedding, override or isolate
// (U+202A to U+202E, U+2066 to U+2069), which changes how the text around it is shown.
bool has_control_character(std::string_view text);
// Only white space and invisible characters (zero-width spaces and joiners, direction marks).
bool shows_nothing(std::string_view text);

// Each gives the message of the rule a value breaks, nothing for a valid value.
std::optional<std::string> hotkey_text_fault(std::string_view hotkey);
std::optional<std::string> model_path_fault(const std::optional<std::string>& model_path);
// "auto", or a language's code or name: ASCII letters, spaces, '-' and '_' (empty means "auto").
std::optional<std::string> language_fault(std::string_view language);
// A vocabulary entry: not blank, at most 50 characters, no control or direction-override
// character, and more than invisible characters.
std::optional<std::string> custom_word_fault(std::string_view word);
std::optional<std::string> custom_words_fault(const std::vector<std::string>& words);

bool hotkey_valid(const AppSettings& settings);
bool audio_feedback_volume_valid(const AppSettings& settings);
bool history_retention_days_valid(const AppSettings& settings);
bool silence_gate_level_valid(const AppSettings& settings);
bool overlay_position_valid(const AppSettings& settings);

// Replaces every field that breaks its rule by the same field of `defaults`; of the word list
// only the entries that break theirs are dropped, and those past the largest count.
void repair_invalid_fields(AppSettings& settings, const AppSettings& defaults);

}  // namespace corva::core::validation
