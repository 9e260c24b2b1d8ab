#pragma once
// The interfaces a Wayland compositor offers its clients (its registry's globals), read once over
// a connection of its own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corva::platform::wayland {

// Each interface's name and highest version, or nothing when the compositor of WAYLAND_DISPLAY
// cannot be reached.
std::optional<std::map<std::string, std::uint32_t>> offered_wayland_globals();

}  // namespace corva::platform::wayland
