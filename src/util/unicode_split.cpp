/*
 * Splits text at runs of Unicode white space into views that point into the caller's buffer.
 */
#include "util/unicode.hpp"

namespace corva::util {

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  // npos means no piece is open, so repeated, leading or trailing white space adds no empty
  // pieces.
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 0;
    const bool space = is_white_space(decode_at(text, pos, length));
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += length;
  }
  // A piece that reaches the end of the text has no white space to close it.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace corva::util
