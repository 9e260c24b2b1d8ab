#pragma once
// Token strings and the special tokens of a Whisper vocabulary.

#include <string>
#include <unordered_map>
#include <vector>

#include "asr/speech_engine.hpp"

namespace corva::asr {

struct SpecialTokens {
  Token eot = 0;
  Token sot = 0;
  Token translate = 0;
  Token transcribe = 0;
  Token solm = 0;
  Token prev = 0;
  Token nosp = 0;
  Token not_timestamps = 0;
  Token beg = 0;  // timestamp 0.00; beg + k is k × 0.02 s
};

struct Vocabulary {
  int n_vocab = 0;
  bool multilingual = false;
  int num_languages = 0;
  SpecialTokens special;
  std::vector<std::string> id_to_token;                // n_vocab entries
  std::unordered_map<std::string, Token> token_to_id;  // a repeated string maps to its last id
  // The ids of token_to_id sorted by their strings (byte order), for longest-prefix searches.
  std::vector<Token> ids_by_string;

  Token language_token(int language) const { return special.sot + 1 + language; }
};

// Special token ids for a vocabulary of `n_vocab` entries (51864, 51865 or 51866).
SpecialTokens special_tokens_for(int n_vocab);

// The vocabulary from the file's `stored` strings (ids 0 … stored.size() − 1), with placeholder
// strings for the remaining ids up to n_vocab.
Vocabulary make_vocabulary(int n_vocab, std::vector<std::string> stored);

}  // namespace corva::asr
