/*
 * Replaces transcribed text, window context, device names, user names and URL queries in log text
 * with placeholders. The content function splits the text into lines and sends each through the
 * marker rules, then the home folders, then the URL rules, with every step working on the output
 * of the one before. Markers and the text around a replaced part are mostly kept, so a line can
 * still be recognised. The overloads without a HomeFolders argument use the running user's
 * folders.
 */
#include "shell/redaction.hpp"

#include <array>
#include <cstdint>
#include <functional>

#include "util/unicode.hpp"

namespace corva::shell::redaction {
namespace {

constexpr std::string_view kCompletedMarker = "Transcription completed: ";

// "<unsigned 64-bit number> chars", the length form the coordinator logs.
bool is_char_count(std::string_view rest) {
  // Exactly two words are needed: "42 chars" and "+42 chars" pass, while "42 chars left" does not
  // and so counts as transcribed text.
  const auto words = util::split_whitespace(rest);
  if (words.size() != 2 || words[1] != "chars") return false;
  std::string_view digits = words[0];
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it can happen. With value 1844674407370955161 a digit of 5 still
    // fits and gives UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

// Keeps everything up to the first `start`'s end and from the last quote after it on.
std::optional<std::string> redact_up_to_last_quote(std::string_view text, std::string_view start) {
  const auto found = text.find(start);
  if (found == std::string_view::npos) return std::nullopt;
  const auto after = found + start.size();
  // The last quote is taken because a device name may hold quotes of its own: for 'Studio's mic'
  // the cut runs to the closing one. If nothing closes the name, rfind lands on the quote that
  // ends the start marker, which lies before the name, and the line stays unchanged.
  const auto quote = text.rfind('\'');
  if (quote == std::string_view::npos || quote < after) return std::nullopt;
  return std::string(text.substr(0, after)) + std::string(REDACTED_DEVICE) + std::string(text.substr(quote));
}

// These lines have no closing marker, so everything after the marker is replaced. A marker at the
// very end has nothing behind it and gives no change.
std::optional<std::string> redact_device_suffix(std::string_view text, std::string_view marker) {
  const auto found = text.find(marker);
  if (found == std::string_view::npos || found + marker.size() == text.size()) return std::nullopt;
  return std::string(text.substr(0, found + marker.size())) + std::string(REDACTED_DEVICE);
}

// Requires pos to lie inside text. The length receives the size of the character at pos, so the
// caller steps over a multi-byte character whole.
bool ends_url_body(std::string_view text, std::size_t pos, std::size_t& length) {
  const char c = text[pos];
  length = 1;
  if (c == '"' || c == '\'' || c == ')') return true;
  return util::is_white_space(util::decode_at(text, pos, length));
}

// Handles every occurrence of the scheme. For a scheme followed by "host/p?x=1 done" the body is
// "host/p?x=1": "host/p" is kept, "?x=1" gives way to REDACTED_QUERY, and " done" is copied later.
// The question mark is cut along with the query.
std::string redact_url_queries(std::string_view text, std::string_view scheme) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto found = text.find(scheme, pos);
    if (found == std::string_view::npos) break;
    const auto body_start = found + scheme.size();
    out.append(text.substr(pos, body_start - pos));
    std::size_t body_end = body_start;
    std::size_t length = 1;
    while (body_end < text.size() && !ends_url_body(text, body_end, length)) body_end += length;
    const std::string_view body = text.substr(body_start, body_end - body_start);
    const auto query = body.find('?');
    if (query == std::string_view::npos) {
      out.append(body);
    } else {
      out.append(body.substr(0, query));
      out.append(REDACTED_QUERY);
    }
    pos = body_end;
  }
  out.append(text.substr(pos));
  return out;
}

// A byte that can continue a file or user name (so a match next to it is part of a longer one).
bool is_name_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// A rule takes the current line and gives the new one or nothing (unchanged).
using Rule = std::function<std::optional<std::string>(std::string_view)>;

// The lambda keeps views and not copies, so the markers must outlive the rule; string literals do.
Rule between(std::string_view start, std::string_view end, std::string_view replacement) {
  return [=](std::string_view line) { return redact_between_markers_with_replacement(line, start, end, replacement); };
}
Rule suffix(std::string_view marker) {
  return [=](std::string_view line) { return redact_suffix_after_marker(line, marker); };
}
Rule last_quote(std::string_view start) {
  return [=](std::string_view line) { return redact_up_to_last_quote(line, start); };
}
Rule device_suffix(std::string_view marker) {
  return [=](std::string_view line) { return redact_device_suffix(line, marker); };
}
// Returns a value even when nothing matched, in which case the line is replaced by an equal copy.
Rule user(std::string_view prefix, char separator) {
  return [=](std::string_view line) { return std::optional(redact_user_path_pattern(line, prefix, separator)); };
}
Rule url(std::string_view scheme) {
  return [=](std::string_view line) { return std::optional(redact_url_queries(line, scheme)); };
}

// Several markers match log lines that other modules write; such a text and its rule change
// together.
const std::vector<Rule>& marker_rules() {
  // Order matters where one rule's end marker is the next one's start: "', process='" closes the
  // window title, is kept, and then opens the process name for the following rule.
  static const std::vector<Rule> rules = {
      between("Transcription processed successfully: \"", "\" (result:", REDACTED_TRANSCRIPTION_TEXT),
      between("Context captured: window='", "', process='", REDACTED_CONTEXT),
      between("', process='", "'", REDACTED_CONTEXT),
      between("[CONTEXT] Captured: window='", "', process='", REDACTED_CONTEXT),
      between("', process='", "'", REDACTED_CONTEXT),
      suffix("Transcription complete (legacy): "),
      suffix("Processing transcription result: "),
      suffix(kCompletedMarker),
      suffix("Transcription text: "),
      between("Found microphone: ", " (default:", REDACTED_DEVICE),
      between("Found output device: ", " (default:", REDACTED_DEVICE),
      between("AudioService: Selected microphone '", "' was not found. Falling back to default input device.",
              REDACTED_DEVICE),
      between("[VEXA] update_setting called: key=selected_microphone, value=String(\"", "\")", REDACTED_DEVICE),
      between("[SETTINGS] Setting output device to: Some(\"", "\")", REDACTED_DEVICE),
      between("[SETTINGS] Setting clamshell microphone to: Some(\"", "\")", REDACTED_DEVICE),
      last_quote("AudioService: Using selected microphone '"),
      last_quote("AudioService: Using default microphone '"),
      device_suffix("[SETTINGS] Setting microphone to: "),
      user("/Users/", '/'),
      user("\\Users\\", '\\'),
      user("/home/", '/'),
  };
  return rules;
}

const std::vector<Rule>& url_rules() {
  static const std::vector<Rule> rules = {url("https://"), url("http://")};
  return rules;
}

void apply(const std::vector<Rule>& rules, std::string& line) {
  for (const Rule& rule : rules) {
    // The result owns its text, so it can be moved into the line that the rule was viewing.
    if (auto changed = rule(line)) line = std::move(*changed);
  }
}

}  // namespace

// Uses the first start marker and the first end marker after it, and keeps both: "Found
// microphone: X (default:" loses only the X. If either is missing the result is none. Later
// occurrences in the same text are not touched.
std::optional<std::string> redact_between_markers_with_replacement(std::string_view text, std::string_view start,
                                                                   std::string_view end, std::string_view replacement) {
  const auto found = text.find(start);
  if (found == std::string_view::npos) return std::nullopt;
  const auto after = found + start.size();
  const auto end_pos = text.find(end, after);
  if (end_pos == std::string_view::npos) return std::nullopt;
  std::string out(text.substr(0, after));
  out.append(replacement);
  out.append(text.substr(end_pos));
  return out;
}

std::optional<std::string> redact_suffix_after_marker(std::string_view text, std::string_view marker) {
  const auto found = text.find(marker);
  if (found == std::string_view::npos) return std::nullopt;
  const auto after = found + marker.size();
  if (after == text.size()) return std::nullopt;
  // The completed marker is followed either by the text or by its length. "Transcription
  // completed: 42 chars" reveals no words, so it stays as it is.
  if (marker == kCompletedMarker && is_char_count(text.substr(after))) return std::nullopt;
  return std::string(text.substr(0, after)) + std::string(REDACTED_TRANSCRIPTION_TEXT);
}

// Replaces the name after each prefix: "/Users/u1/docs" becomes "/Users/", REDACTED_USER, "/docs".
// The name runs to the next separator, wherever that is, so spaces and other words before it are
// replaced too.
std::string redact_user_path_pattern(std::string_view text, std::string_view prefix, char separator) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto found = text.find(prefix, pos);
    if (found == std::string_view::npos) break;
    const auto name_start = found + prefix.size();
    out.append(text.substr(pos, name_start - pos));
    out.append(REDACTED_USER);
    const auto sep = text.find(separator, name_start);
    // With no separator left, the end of the name cannot be told, so the rest of the text is
    // dropped.
    if (sep == std::string_view::npos) return out;
    out.push_back(separator);
    pos = sep + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_home_folder(std::string_view text, std::string_view home) {
  const auto last_slash = home.rfind('/');
  // A home with no slash, or with nothing after its last one (such as "/"), has no final name to
  // replace.
  if (home.empty() || last_slash == std::string_view::npos || last_slash + 1 == home.size()) return std::string(text);
  // Only the last component is hidden: "/srv/u1" becomes "/srv/" followed by REDACTED_USER.
  const std::string replacement = std::string(home.substr(0, last_slash + 1)) + std::string(REDACTED_USER);
  std::string out;
  std::size_t pos = 0;
  std::size_t search = 0;
  while (true) {
    const auto found = text.find(home, search);
    if (found == std::string_view::npos) break;
    const auto after = found + home.size();
    // Both neighbours are checked so that "/srv/u1" matches in "/srv/u1/a" but not in "/srv/u10"
    // or "/mnt/srv/u1".
    const bool whole =
        (found == 0 || !is_name_byte(text[found - 1])) && (after == text.size() || !is_name_byte(text[after]));
    if (!whole) {
      // Only the search moves on; pos stays, so the skipped text is still copied by a later
      // append.
      search = found + 1;
      continue;
    }
    out.append(text.substr(pos, found - pos));
    out.append(replacement);
    pos = search = after;
  }
  out.append(text.substr(pos));
  return out;
}

std::string redact_diagnostics_log_line(std::string_view line, const HomeFolders& homes) {
  std::string out(line);
  apply(marker_rules(), out);
  // The marker rules already replace names after "/Users/" and "/home/", so this step matters for
  // homes kept elsewhere.
  for (const std::string& home : homes.paths) out = redact_home_folder(out, home);
  apply(url_rules(), out);
  return out;
}

std::string redact_diagnostics_log_content(std::string_view text, const HomeFolders& homes) {
  const bool final_line_feed = !text.empty() && text.back() == '\n';
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    const bool has_line_feed = end != std::string_view::npos;
    if (!has_line_feed) end = text.size();
    // Working line by line matters because several rules replace everything up to the end of their
    // input, which would otherwise swallow the following lines.
    std::string_view line = text.substr(pos, end - pos);
    // A carriage return is dropped only before a line feed, so "a\r\nb\n" comes out as "a\nb\n".
    if (has_line_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) out.push_back('\n');
    out.append(redact_diagnostics_log_line(line, homes));
    first = false;
    pos = has_line_feed ? end + 1 : end;
  }
  // Line feeds are written between lines only, so the closing one is added back here if the input
  // had it.
  if (final_line_feed) out.push_back('\n');
  return out;
}

std::string redact_diagnostics_log_line(std::string_view line) {
  return redact_diagnostics_log_line(line, running_user_home_folders());
}

// The home folders are looked up once for the whole text, not for each line.
std::string redact_diagnostics_log_content(std::string_view text) {
  return redact_diagnostics_log_content(text, running_user_home_folders());
}

}  // namespace corva::shell::redaction
