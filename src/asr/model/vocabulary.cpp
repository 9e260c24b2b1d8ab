/*
 * Derives special token ids from the vocabulary size alone and builds the lookup tables between
 * ids and strings. make_vocabulary fixes the sizes and special ids first, then pads the stored
 * strings with placeholders, and only then builds the indexes from the complete list.
 */
#include "asr/model/vocabulary.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "asr/model/languages.hpp"

namespace corva::asr {
namespace {

constexpr int kEnglishVocab = 51864;

bool is_multilingual(int n_vocab) { return n_vocab >= kEnglishVocab + 1; }

// Gives 99 for 51864 and 51865, and 100 for 51866.
int num_languages_for(int n_vocab) { return n_vocab - 51765 - (is_multilingual(n_vocab) ? 1 : 0); }

std::string placeholder(const Vocabulary& v, Token id) {
  const SpecialTokens& s = v.special;
  // With beg = 50364, id 50414 becomes "[_TT_50]", the timestamp 1.00 s.
  if (id > s.beg) return fmt::format("[_TT_{}]", id - s.beg);
  if (id == s.eot) return "[_EOT_]";
  if (id == s.sot) return "[_SOT_]";
  if (id == s.translate) return "[_TRANSLATE_]";
  if (id == s.transcribe) return "[_TRANSCRIBE_]";
  if (id == s.solm) return "[_SOLM_]";
  if (id == s.prev) return "[_PREV_]";
  if (id == s.nosp) return "[_NOSP_]";
  if (id == s.not_timestamps) return "[_NOT_]";
  if (id == s.beg) return "[_BEG_]";
  if (id > s.sot && id <= s.sot + v.num_languages) {
    const int language = id - s.sot - 1;
    if (language < kLanguageCount) return fmt::format("[_LANG_{}]", language_code(language));
  }
  return fmt::format("[_extra_token_{}]", id);
}

}  // namespace

SpecialTokens special_tokens_for(int n_vocab) {
  const bool multilingual = is_multilingual(n_vocab);
  // The shift of the ids behind the language tokens. For 51865 it is 1, so translate is 50358; for
  // 51866 it is 2, giving 50359, because one more language precedes it.
  const int dt = multilingual ? num_languages_for(n_vocab) - 98 : 0;
  const int one = multilingual ? 1 : 0;
  SpecialTokens s;
  s.eot = 50256 + one;
  s.sot = 50257 + one;
  s.translate = 50357 + dt;
  s.transcribe = 50358 + dt;
  s.solm = 50359 + dt;
  s.prev = 50360 + dt;
  s.nosp = 50361 + dt;
  s.not_timestamps = 50362 + dt;
  s.beg = 50363 + dt;
  return s;
}

Vocabulary make_vocabulary(int n_vocab, std::vector<std::string> stored) {
  Vocabulary v;
  v.n_vocab = n_vocab;
  v.multilingual = is_multilingual(n_vocab);
  v.num_languages = num_languages_for(n_vocab);
  v.special = special_tokens_for(n_vocab);
  v.id_to_token = std::move(stored);
  v.id_to_token.reserve(static_cast<std::size_t>(n_vocab));
  // placeholder reads v.special and v.num_languages, so both must be set by now.
  for (Token id = static_cast<Token>(v.id_to_token.size()); id < n_vocab; ++id) {
    v.id_to_token.push_back(placeholder(v, id));
  }
  v.token_to_id.reserve(static_cast<std::size_t>(n_vocab));
  for (Token id = 0; id < n_vocab; ++id) v.token_to_id[v.id_to_token[static_cast<std::size_t>(id)]] = id;
  v.ids_by_string.reserve(v.token_to_id.size());
  // The map yields ids in no useful order, but its strings are distinct, so the sort has no ties.
  for (const auto& entry : v.token_to_id) v.ids_by_string.push_back(entry.second);
  std::ranges::sort(v.ids_by_string, {},
                    [&v](Token id) -> const std::string& { return v.id_to_token[static_cast<std::size_t>(id)]; });
  return v;
}

}  // namespace corva::asr
