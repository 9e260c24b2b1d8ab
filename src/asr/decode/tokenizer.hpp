#pragma once
// Text to token ids: a pre-split into words, numbers, other runs and spaces, then the longest
// vocabulary string at each position of a piece.

#include <string_view>
#include <vector>

#include "asr/model/vocabulary.hpp"

namespace corva::asr {

// The pieces of `text` in order; together they cover it exactly.
std::vector<std::string_view> pre_split(std::string_view text);

// Tokens of `text`. Returns their count and fills `out`; when the count exceeds n_max_tokens,
// `out` is left empty and the negated count is returned.
int tokenize(const Vocabulary& vocab, std::string_view text, int n_max_tokens, std::vector<Token>& out);

}  // namespace corva::asr
