#include "asr/decode/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "util/log.hpp"

namespace corva::asr {
namespace {

constexpr std::string_view kLogTarget = "corva::asr::tokenizer";

// Character classes of the classic locale: bytes >= 0x80 are neither letters, digits nor space.
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_other(unsigned char c) { return !is_space(c) && !is_alpha(c) && !is_digit(c); }

unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

std::size_t run_of(std::string_view s, std::size_t i, bool (*cls)(unsigned char)) {
  std::size_t j = i;
  while (j < s.size() && cls(at(s, j))) ++j;
  return j - i;
}

// " ?[class]+" at i: the length of the match, 0 when none.
std::size_t optional_space_run(std::string_view s, std::size_t i, bool (*cls)(unsigned char)) {
  if (at(s, i) == ' ' && i + 1 < s.size() && cls(at(s, i + 1))) return 1 + run_of(s, i + 1, cls);
  return run_of(s, i, cls);
}

// Length of the first alternative that matches at i, in the order of the pattern
// 's|'t|'re|'ve|'m|'ll|'d| ?[[:alpha:]]+| ?[[:digit:]]+| ?[^\s[:alpha:][:digit:]]+|\s+(?!\S)|\s+
std::size_t match_at(std::string_view s, std::size_t i) {
  static constexpr std::array<std::string_view, 7> kContractions{"'s", "'t", "'re", "'ve", "'m", "'ll", "'d"};
  const std::string_view rest = s.substr(i);
  for (std::string_view c : kContractions) {
    if (rest.starts_with(c)) return c.size();
  }
  for (auto cls : {is_alpha, is_digit, is_other}) {
    if (std::size_t n = optional_space_run(s, i, cls)) return n;
  }
  const std::size_t spaces = run_of(s, i, is_space);
  // \s+(?!\S): the whole run at the end of the text, else all but the last space of the run.
  if (i + spaces == s.size()) return spaces;
  if (spaces >= 2) return spaces - 1;
  return spaces;  // \s+
}

struct TokenMatch {
  Token id;
  std::size_t length;
};

// The longest vocabulary string that `text` starts with. The sorted ids are narrowed one byte
// at a time to the strings sharing the text's first k bytes, so the work grows with the longest
// token, not with the text.
std::optional<TokenMatch> longest_token_at(const Vocabulary& vocab, std::string_view text) {
  const auto string_of = [&vocab](Token id) -> const std::string& {
    return vocab.id_to_token[static_cast<std::size_t>(id)];
  };
  auto first = vocab.ids_by_string.begin();
  auto last = vocab.ids_by_string.end();
  std::optional<TokenMatch> longest;
  for (std::size_t k = 0; k < text.size() && first != last; ++k) {
    const auto byte = at(text, k);
    // Within [first, last) the strings of length k come first, then the others by their byte k.
    first = std::partition_point(first, last, [&](Token id) {
      const std::string& s = string_of(id);
      return s.size() <= k || at(s, k) < byte;
    });
    last = std::partition_point(first, last, [&](Token id) { return at(string_of(id), k) == byte; });
    if (first != last && string_of(*first).size() == k + 1) longest = TokenMatch{*first, k + 1};
  }
  return longest;
}

}  // namespace

std::vector<std::string_view> pre_split(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = match_at(text, i);
    if (n == 0) n = 1;  // cannot happen: every byte belongs to one class
    pieces.push_back(text.substr(i, n));
    i += n;
  }
  return pieces;
}

int tokenize(const Vocabulary& vocab, std::string_view text, int n_max_tokens, std::vector<Token>& out) {
  std::vector<Token> tokens;
  for (std::string_view piece : pre_split(text)) {
    std::size_t i = 0;
    while (i < piece.size()) {
      if (const auto match = longest_token_at(vocab, piece.substr(i))) {
        tokens.push_back(match->id);
        i += match->length;
      } else {
        util::log::error(kLogTarget, "unknown token at byte {} of piece '{}'", i, piece);
        ++i;
      }
    }
  }
  out.clear();
  const int count = static_cast<int>(tokens.size());
  if (count > n_max_tokens) return -count;
  out = std::move(tokens);
  return count;
}

}  // namespace corva::asr
