#pragma once
// The status-bar icon, embedded in the executable.

#include <cstdint>
#include <span>

namespace corva::shell {

std::span<const std::uint8_t> tray_icon_png();

}  // namespace corva::shell
