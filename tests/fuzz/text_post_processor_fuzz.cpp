// The text post-processor on any dictated text and language, with a custom vocabulary built from
// any entries through the vocabulary editor. Properties: valid UTF-8 in gives valid UTF-8 out, code-
// like text is left as it was, and the vocabulary keeps only short, cleaned, distinct entries.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "core/settings.hpp"
#include "delivery/text_post_processor.hpp"
#include "delivery/vocabulary_manager.hpp"
#include "fuzz/fuzz_support.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace {

using namespace corva;

std::vector<std::string> vocabulary_from(FuzzedDataProvider& input) {
  delivery::CustomVocabularyManager vocabulary(core::AppSettings::defaults(false));
  const auto count = input.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    auto word = input.ConsumeRandomLengthString(64);
    if (input.ConsumeBool()) {
      (void)vocabulary.remove_word(word);
    } else {
      (void)vocabulary.add_word(std::move(word));
    }
  }
  const auto words = vocabulary.words();
  fuzz::require(std::set(words.begin(), words.end()).size() == words.size(), "no entry twice");
  for (const auto& word : words) {
    fuzz::require(word.find_first_of("\"&'<>") == std::string::npos, "entries hold none of \" & ' < >");
    fuzz::require(!word.empty() && util::char_count(word) <= delivery::MAX_CUSTOM_WORD_CHARS, "entries are short");
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto words = vocabulary_from(input);
  const auto language = input.ConsumeRandomLengthString(8);
  const auto method =
      input.ConsumeBool() ? core::TextPostProcessingMethod::Regex : core::TextPostProcessingMethod::Auto;
  const auto text = input.ConsumeRemainingBytesAsString();

  const auto result = delivery::TextPostProcessor::process_text(text, language, true, method, words);
  if (!result) return 0;
  bool valid_in = util::is_valid_utf8(text);
  for (const auto& word : words) valid_in = valid_in && util::is_valid_utf8(word);
  if (valid_in) fuzz::require(util::is_valid_utf8(result->text), "valid UTF-8 in gives valid UTF-8 out");
  if (delivery::text_postprocessor::looks_code_like(text) && !result->text.empty()) {
    fuzz::require(result->text == text, "code-like text is left as it was");
  }
  return 0;
}
