/*
 * Turns text into mailto-ready ASCII one byte at a time, so a multi-byte UTF-8 character becomes
 * several escapes.
 */
#include "shell/redaction_mailto.hpp"

namespace corva::shell::logging {
namespace {

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode_for_mailto(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if (c == '\r') continue;
    if (is_unreserved(c)) {
      out.push_back(c);
      continue;
    }
    // A signed char from 0x80 up would give a negative index; as unsigned, 0xC3 splits into 12 and
    // 3, "%C3".
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

}  // namespace corva::shell::logging
