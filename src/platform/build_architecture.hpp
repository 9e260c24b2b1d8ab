#pragma once
// The processor architecture this program is compiled for, as the release feed names it.

#include <string_view>

namespace corva::platform {

// Empty for an architecture that no release is built for.
constexpr std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "";
#endif
}

}  // namespace corva::platform
