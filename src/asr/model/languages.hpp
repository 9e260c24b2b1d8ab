#pragma once
// The 100 languages of the Whisper vocabulary, by id.

#include <string_view>

namespace corva::asr {

constexpr int kLanguageCount = 100;

// Id of a language code ("de") or English name ("german"); -1 when unknown.
int language_id(std::string_view code_or_name);
// Code of language `id` (0 <= id < kLanguageCount).
std::string_view language_code(int id);

}  // namespace corva::asr
