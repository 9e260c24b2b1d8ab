/*
 * Connects to the compositor, collects the globals it announces during one round trip, and
 * disconnects again, so the result is a snapshot that later changes do not reach.
 */
#include "platform/wayland/wayland_globals.hpp"

#include <wayland-client.h>

#include <algorithm>

namespace corva::platform::wayland {
namespace {

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
  // An interface may be announced more than once. A new entry starts at 0, so versions 2 and then
  // 1 leave 2.
  auto& offered = (*static_cast<std::map<std::string, std::uint32_t>*>(data))[interface];
  offered = std::max(offered, version);
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kListener{on_global, on_global_remove};

}  // namespace

std::optional<std::map<std::string, std::uint32_t>> offered_wayland_globals() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return std::nullopt;
  std::map<std::string, std::uint32_t> names;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &names);
  // The listener writes into names while this call dispatches events; a negative result means the
  // list may be incomplete, so it is discarded below.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!answered) return std::nullopt;
  return names;
}

}  // namespace corva::platform::wayland
