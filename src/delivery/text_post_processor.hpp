#pragma once
// Cleans up a transcription before it is inserted: white space, outer noise, stutters, English
// fillers, sentence capitalisation, a closing full stop and the casing of custom words.
// Code-like text passes untouched. Pure and stateless; every length is counted in code points.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "core/settings_enums.hpp"

namespace corva::delivery {

struct PostProcessResult {
  std::string text;
  // "disabled", "noop" or "regex".
  std::string_view label;
  bool changed = false;
  bool run_on = false;
};

class TextPostProcessor {
 public:
  [[nodiscard]] static std::expected<PostProcessResult, core::CorvaError> process_text(
      std::string_view text, std::string_view language, bool enabled, core::TextPostProcessingMethod method,
      const std::vector<std::string>& custom_words);
};

namespace text_postprocessor {

struct TokenParts {
  std::string_view leading;
  std::string_view core;
  std::string_view trailing;
};

bool looks_code_like(std::string_view text);
std::string trim_safe_outer_noise(std::string_view text);
TokenParts split_token(std::string_view word);
bool has_terminal_punctuation(std::string_view text);
bool next_sentence_start(bool at_start, std::string_view word);
std::string capitalize_first_alphabetic(std::string_view text);
std::string format_custom_word_for_position(std::string_view custom_word, bool at_start);

}  // namespace text_postprocessor
}  // namespace corva::delivery
