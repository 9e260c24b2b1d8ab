/*
 * Turns a raw transcription into text ready to insert through a chain of small steps over
 * white-space-separated words. process_text lets disabled, blank and code-like input leave early,
 * then normalises spacing and outer noise, judges whether the text is a run-on, collapses
 * stutters, drops English fillers, capitalises, adds a full stop and applies custom casing. The
 * order matters: the run-on test needs the text before the capital and the stop are added, and
 * custom casing comes last so that it can overrule the capital. The word steps share split_token,
 * which separates a word's core from the punctuation around it. Nothing is kept between calls.
 */
#include "delivery/text_post_processor.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::delivery {
namespace {

using util::is_alphabetic;
using util::is_lowercase;
using util::is_uppercase;
using util::is_white_space;

constexpr std::string_view kLogTarget = "corva::services::text_postprocessor";

constexpr std::array<std::string_view, 10> kCodeMarkers = {"://", "::", "->",  "=>",       "fn ",
                                                           "{",   "}",  "();", "println!", "#include"};
constexpr std::string_view kCodeSymbols = "[\\]{}<=>";
// ASCII only, which lets add_closing_full_stop compare single bytes of UTF-8 text with it.
constexpr std::string_view kClosing = "\"')]`}";
// Words whose repetition is left alone. Entries must be lower case, since is_stutter looks up the
// lower-cased core.
constexpr std::array<std::string_view, 27> kStutterExceptions = {
    "and",  "but", "did", "do",     "does", "for",  "go",   "had", "if",   "in",  "is",   "no",   "of", "ok",
    "okay", "on",  "or",  "really", "so",   "that", "then", "to",  "very", "was", "were", "yeah", "yes"};
constexpr std::array<std::string_view, 5> kFillerWords = {"um", "uh", "er", "uhm", "erm"};

// The extra symbols keep words such as "c++", "c#" and "don't" whole in the core instead of
// splitting off their ends.
bool is_word_char(char32_t c) {
  return is_alphabetic(c) || util::is_numeric(c) || c == U'#' || c == U'\'' || c == U'+' || c == U'-';
}
// The range check must come first: the cast would cut U+0122 down to 0x22 and take it for a double
// quote.
bool is_closing(char32_t c) { return c < 0x80 && kClosing.find(static_cast<char>(c)) != kClosing.npos; }
bool is_terminal(char32_t c) { return c == U'.' || c == U'!' || c == U'?'; }
bool is_outer_noise(char32_t c) { return is_white_space(c) || c == U',' || c == U':' || c == U';'; }
bool is_run_on_blocker(char32_t c) { return c == U'!' || c == U',' || c == U':' || c == U';' || c == U'?'; }

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

bool any_alphabetic(std::u32string_view chars) { return std::ranges::any_of(chars, is_alphabetic); }
bool any_alphabetic(std::string_view text) { return any_alphabetic(util::to_code_points(text)); }
bool all_alphabetic(std::string_view text) { return std::ranges::all_of(util::to_code_points(text), is_alphabetic); }

// The character before the closing characters that end `text` (trailing white space skipped),
// or nothing when only such characters are there.
std::optional<char32_t> last_before_closing(std::string_view text) {
  const std::u32string chars = util::to_code_points(text);
  auto it = chars.rbegin();
  while (it != chars.rend() && is_white_space(*it)) ++it;
  while (it != chars.rend() && is_closing(*it)) ++it;
  if (it == chars.rend()) return std::nullopt;
  return *it;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : util::split_whitespace(text)) words.emplace_back(word);
  return words;
}

}  // namespace

namespace text_postprocessor {

// One marker is enough, while single symbols must occur twice: "a < b" passes as prose, "a[0]"
// counts as code. The last test catches a text wholly in backticks with a space inside, such as
// "`ls -l`"; the size check stops a lone backtick from serving as both ends.
bool looks_code_like(std::string_view text) {
  for (std::string_view marker : kCodeMarkers) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  const auto symbols = std::ranges::count_if(text, [](char c) { return kCodeSymbols.find(c) != kCodeSymbols.npos; });
  if (symbols > 1) return true;
  const std::string_view trimmed = util::trim(text);
  return trimmed.size() >= 2 && trimmed.front() == '`' && trimmed.back() == '`' &&
         trimmed.substr(1, trimmed.size() - 2).find(' ') != std::string_view::npos;
}

std::string trim_safe_outer_noise(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    std::size_t length = 0;
    if (!is_outer_noise(util::decode_at(text, begin, length))) break;
    begin += length;
  }
  // Scan forwards and remember where the trailing noise starts, so that multi-byte
  // sequences need no backward decoding.
  std::size_t noise_start = end;
  // noise_start equal to end means that no noise run is open. Any other character closes the run,
  // so inner punctuation survives: ", yes, ok; " becomes "yes, ok". Input made only of noise
  // leaves begin at end and gives an empty string.
  for (std::size_t pos = begin; pos < end;) {
    std::size_t length = 0;
    const bool noise = is_outer_noise(util::decode_at(text, pos, length));
    if (!noise)
      noise_start = end;
    else if (noise_start == end)
      noise_start = pos;
    pos += length;
  }
  return std::string(text.substr(begin, noise_start - begin));
}

// The core runs from the first to the last word character, including whatever lies between:
// "(3.5)," splits into "(", "3.5" and "),". A word without word characters goes entirely into
// leading. The parts are views into `word`, so its storage must outlive them.
TokenParts split_token(std::string_view word) {
  std::size_t core_begin = std::string_view::npos;
  std::size_t core_end = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    std::size_t length = 0;
    if (is_word_char(util::decode_at(word, pos, length))) {
      if (core_begin == std::string_view::npos) core_begin = pos;
      core_end = pos + length;
    }
    pos += length;
  }
  if (core_begin == std::string_view::npos) return {word, {}, {}};
  return {word.substr(0, core_begin), word.substr(core_begin, core_end - core_begin), word.substr(core_end)};
}

bool has_terminal_punctuation(std::string_view text) {
  const std::optional<char32_t> last = last_before_closing(text);
  return last && is_terminal(*last);
}

// A word without letters or terminal punctuation passes the state on, so in "- docker" the dash
// leaves "docker" at the sentence start.
bool next_sentence_start(bool at_start, std::string_view word) {
  if (has_terminal_punctuation(word)) return true;
  return any_alphabetic(word) ? false : at_start;
}

// Skips anything before the first letter, so "3 apples" becomes "3 Apples". The string is rebuilt
// around the letter because its upper-case form may take a different number of bytes.
std::string capitalize_first_alphabetic(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 0;
    const char32_t c = util::decode_at(text, pos, length);
    if (is_alphabetic(c)) {
      std::string out(text.substr(0, pos));
      out += util::from_code_points(util::to_upper(c));
      out += text.substr(pos + length);
      return out;
    }
    pos += length;
  }
  return std::string(text);
}

// Only an entry whose letters are all lower case adapts to its position: "docker" becomes "Docker"
// at a sentence start, while "iPhone" keeps its own casing everywhere.
std::string format_custom_word_for_position(std::string_view custom_word, bool at_start) {
  bool has_letter = false;
  bool all_lower = true;
  for (char32_t c : util::to_code_points(custom_word)) {
    if (!is_alphabetic(c)) continue;
    has_letter = true;
    all_lower = all_lower && is_lowercase(c);
  }
  if (has_letter && all_lower && at_start) return capitalize_first_alphabetic(custom_word);
  return std::string(custom_word);
}

}  // namespace text_postprocessor

namespace {

using namespace text_postprocessor;

// Feeds only the run_on flag of the result and changes no text. A full stop inside the text is no
// blocker, but one at the end is, as is a first letter that is not lower case.
bool looks_run_on(std::string_view normalised) {
  if (util::char_count(normalised) < 24) return false;
  if (util::split_whitespace(normalised).size() < 6) return false;
  if (looks_code_like(normalised) || has_terminal_punctuation(normalised)) return false;
  const std::u32string chars = util::to_code_points(normalised);
  if (std::ranges::any_of(chars, is_run_on_blocker)) return false;
  const auto first_letter = std::ranges::find_if(chars, is_alphabetic);
  return first_letter != chars.end() && is_lowercase(*first_letter);
}

// Punctuation between the two words marks a deliberate repeat, so "no, no" stays. Both cores must
// be letters only, which also keeps "10 10" and "don't don't". Case is ignored.
bool is_stutter(const TokenParts& previous, const TokenParts& word) {
  if (!previous.trailing.empty() || !word.leading.empty()) return false;
  if (previous.core.empty() || word.core.empty()) return false;
  if (!all_alphabetic(previous.core) || !all_alphabetic(word.core)) return false;
  const std::string lower = util::to_lower(previous.core);
  return !listed(kStutterExceptions, lower) && lower == util::to_lower(word.core);
}

std::vector<std::string> destutter(std::vector<std::string> words) {
  std::vector<std::string> out;
  for (std::string& word : words) {
    if (!out.empty()) {
      // Comparing with the last word kept, not the last word read, lets a run of any length shrink
      // to one: "the the the" gives "the".
      const TokenParts previous = split_token(out.back());
      const TokenParts current = split_token(word);
      if (is_stutter(previous, current)) {
        // Keeps the first word's casing and opening punctuation and the second's closing
        // punctuation: "(The the)" becomes "(The)". `previous` views out.back(), so the new string
        // has to be complete before it is assigned.
        out.back() = std::string(previous.leading) + std::string(previous.core) + std::string(current.trailing);
        continue;
      }
    }
    out.push_back(std::move(word));
  }
  return out;
}

// Accepts "en", "en-GB" and "en_US", but not a longer code such as "eng".
bool is_english(std::string_view language) {
  std::string lower = util::to_lower(language);
  std::ranges::replace(lower, '_', '-');
  return lower == "en" || lower.starts_with("en-");
}

// A first letter of either case followed only by lower-case letters.
bool has_filler_casing(std::string_view word) {
  const std::u32string chars = util::to_code_points(word);
  if (chars.empty()) return false;
  const char32_t first = chars.front();
  if (!is_alphabetic(first) || !(is_lowercase(first) || is_uppercase(first))) return false;
  return std::all_of(chars.begin() + 1, chars.end(), [](char32_t c) { return is_alphabetic(c) && is_lowercase(c); });
}

std::vector<std::string> drop_fillers(std::vector<std::string> words,
                                      const std::vector<std::string>& lower_custom_words) {
  std::vector<std::string> out;
  for (std::string& word : words) {
    const TokenParts parts = split_token(word);
    // A filler with punctuation attached, such as "um,", is not bare and stays.
    const bool bare = parts.leading.empty() && parts.trailing.empty() && !parts.core.empty();
    const std::string lower = util::to_lower(word);
    // A custom word shields its filler, so a listed "er" is kept. The casing test lets "Um" go but
    // keeps "ER", which may be an abbreviation.
    const bool filler = bare && std::ranges::find(lower_custom_words, lower) == lower_custom_words.end() &&
                        has_filler_casing(word) && listed(kFillerWords, lower);
    if (!filler) out.push_back(std::move(word));
  }
  return out;
}

// One word never gets a stop, two or three get one only if a letter is present, and four or more
// always do: "12 34" stays as it is, "call 12 34" becomes "call 12 34.".
std::string add_closing_full_stop(std::string text) {
  if (has_terminal_punctuation(text)) return text;
  const std::size_t words = util::split_whitespace(text).size();
  const bool wanted = words >= 4 || ((words == 2 || words == 3) && any_alphabetic(text));
  if (!wanted) return text;
  // Steps back over closing characters so that the stop lands inside them: a text ending in go
  // now" ends in go now." afterwards.
  std::size_t insert_at = text.size();
  while (insert_at > 0 && kClosing.find(text[insert_at - 1]) != kClosing.npos) --insert_at;
  text.insert(insert_at, 1, '.');
  return text;
}

// The first custom word equal to `text` in lower case.
const std::string* find_custom_word(std::string_view text, const std::vector<std::string>& custom_words,
                                    const std::vector<std::string>& lower_custom_words) {
  if (text.empty()) return nullptr;
  const std::string lower = util::to_lower(text);
  // The two lists run in parallel: lower_custom_words[i] must be the lower-case form of
  // custom_words[i].
  for (std::size_t i = 0; i < custom_words.size(); ++i) {
    if (!custom_words[i].empty() && lower_custom_words[i] == lower) return &custom_words[i];
  }
  return nullptr;
}

std::string apply_custom_casing(std::string_view text, const std::vector<std::string>& custom_words,
                                const std::vector<std::string>& lower_custom_words) {
  std::vector<std::string> out;
  bool at_start = true;
  for (std::string_view word : util::split_whitespace(text)) {
    std::string emitted;
    // The whole word is tried before its core, so an entry that itself has outer punctuation, such
    // as ".NET", can match. Otherwise "(docker)," matches through its core and gets its
    // punctuation back.
    if (const std::string* custom = find_custom_word(word, custom_words, lower_custom_words)) {
      emitted = format_custom_word_for_position(*custom, at_start);
    } else {
      const TokenParts parts = split_token(word);
      const std::string* core_match = find_custom_word(parts.core, custom_words, lower_custom_words);
      emitted = core_match ? std::string(parts.leading) + format_custom_word_for_position(*core_match, at_start) +
                                 std::string(parts.trailing)
                           : std::string(word);
    }
    at_start = next_sentence_start(at_start, emitted);
    out.push_back(std::move(emitted));
  }
  return join_words(out);
}

// The result keeps `label` as a view, so pass only string literals or other text that outlives the
// result.
PostProcessResult unchanged(std::string_view text, std::string_view label) {
  return PostProcessResult{std::string(text), label, false, false};
}

}  // namespace

std::expected<PostProcessResult, core::CorvaError> TextPostProcessor::process_text(
    std::string_view text, std::string_view language, bool enabled, core::TextPostProcessingMethod method,
    const std::vector<std::string>& custom_words) {
  if (!enabled) return unchanged(text, "disabled");
  // Input of white space only comes back empty and counts as changed, although its label is
  // "noop".
  if (util::trim(text).empty()) return PostProcessResult{std::string(), "noop", !text.empty(), false};
  if (looks_code_like(text)) return unchanged(text, "noop");

  const std::string normalised = trim_safe_outer_noise(join_words(split_words(text)));
  const bool run_on = looks_run_on(normalised);

  // The method affects only this warning; the steps below run the same way for each value.
  if (method == core::TextPostProcessingMethod::Nlprule) {
    util::log::warn(kLogTarget,
                    "[TEXT_POST_PROCESSOR] Nlprule requested for language '{}' but this hotfix build is "
                    "using regex fallback",
                    language);
  }

  std::vector<std::string> lower_custom_words;
  lower_custom_words.reserve(custom_words.size());
  for (const std::string& word : custom_words) lower_custom_words.push_back(util::to_lower(word));

  std::vector<std::string> words = destutter(split_words(normalised));
  if (is_english(language)) words = drop_fillers(std::move(words), lower_custom_words);
  // If every word was a filler, the text is empty by now and stays so, since no words means no
  // full stop.
  std::string result = add_closing_full_stop(capitalize_first_alphabetic(join_words(words)));
  // With the entry "iPhone", "iphone works well today" arrives here as "Iphone works well today."
  // and leaves as "iPhone works well today.".
  if (!custom_words.empty()) result = apply_custom_casing(result, custom_words, lower_custom_words);

  // Compared with the raw input, so collapsed spaces alone count as a change. It must be computed
  // before `result` is moved from.
  const bool changed = result != text;
  return PostProcessResult{std::move(result), changed ? "regex" : "noop", changed, run_on};
}

}  // namespace corva::delivery
