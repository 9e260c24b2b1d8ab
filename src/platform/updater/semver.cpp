/*
 * Version text becomes three numbers and a list of pre-release identifiers, and two such values
 * can then be ordered. Parsing peels the text from its ends inwards: a leading "v", the build
 * part, the pre-release part, then the three numbers. The comparison relies on parsing having
 * refused leading zeros, since it ranks numeric identifiers by their length first.
 */
#include "platform/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace corva::platform {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refuses "01" but takes "0". A value above the 64-bit range makes from_chars report an error, so
// it gives nothing instead of wrapping.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool identifier_ok(std::string_view part) {
  if (part.empty()) return false;
  const bool chars_ok = std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
  // The leading-zero rule is for purely numeric identifiers: "0" and "0a" pass, "01" does not.
  return chars_ok && (!all_digits(part) || part.size() == 1 || part[0] != '0');
}

// Empty parts are kept, and empty text gives one empty part, so callers can refuse "1..2" and
// "1.0.0-".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the larger, so "9" sorts before "10" and numbers
    // of any length compare without overflow. At equal length, text order is numeric order.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build part goes first because it may contain a dash: in "1.0.0+a-b" that dash must not
  // start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (part.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer version;
  // The first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the single
  // identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_ok(part)) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // With equal numbers, the side without identifiers is the release and ranks higher: 1.0.0-rc.2 <
  // 1.0.0-rc.10 < 1.0.0.
  if (pre_release.empty() != other.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const std::size_t shared = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i)
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return pre_release.size() <=> other.pre_release.size();
}

}  // namespace corva::platform
