#pragma once
// The program that hands an address (a link or a folder) to a Linux desktop.

#include <string_view>

namespace corva::platform::linux_desktop {

inline constexpr std::string_view OPEN_PROGRAM = "xdg-open";

}  // namespace corva::platform::linux_desktop
