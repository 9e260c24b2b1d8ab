// The hotkey text parser on any text. Property: a shortcut read writes as a canonical text that
// reads back as the same shortcut.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "platform/global_shortcut.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corva::fuzz::require;
  const auto shortcut = corva::platform::parse_shortcut(corva::fuzz::as_text(data, size));
  if (!shortcut) {
    require(!shortcut.error().empty(), "a refused hotkey says why");
    return 0;
  }
  const auto canonical = shortcut->text();
  require(corva::platform::parse_shortcut(canonical) == *shortcut, "the canonical text reads back as the same key");
  require(corva::platform::shortcut_taken_error(*shortcut).find(canonical) != std::string::npos,
          "the taken error names the key");
  return 0;
}
