/*
 * Checks UTF-8 and repairs it, using the shared decoding step to tell valid sequences from invalid
 * ones.
 */
#include "util/utf8.hpp"

#include "util/utf8_decode.hpp"

namespace corva::util {

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto step = utf8_detail::decode(bytes, pos);
    if (!step.valid) break;
    pos += step.length;
  }
  return pos;
}

// Empty input counts as valid, since both lengths are 0.
bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto step = utf8_detail::decode(bytes, pos);
    if (step.valid)
      out.append(bytes.substr(pos, step.length));
    else
      out.append("\xEF\xBF\xBD");
    // An invalid step advances past its whole subpart, so that subpart yields one replacement
    // character, not one per byte.
    pos += step.length;
  }
  return out;
}

std::string lossy_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace corva::util
