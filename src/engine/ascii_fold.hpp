// ASCII-only case folding (A-Z to a-z; every other byte unchanged).
#pragma once

#include <string>
#include <string_view>

namespace corva::engine {

inline std::string ascii_lowercase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace corva::engine
