/*
 * Answers which window has the focus by opening a fresh Wayland connection, listing the
 * compositor's toplevels and picking the one marked activated. The events fill a Listing on the
 * stack: the registry callback binds the manager, the manager's callback adds a Toplevel for each
 * window, and the handle's callbacks fill in its title, app id and state. Nothing outlives the
 * call, so each query pays for its own connection and two round trips and blocks until they end.
 */
#include "platform/wayland/wlr_focused_window.hpp"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace corva::platform::wayland {
namespace {

// The listener tables below cover the events up to this version. The lower of the two versions is
// bound: an offered 5 becomes 3, an offered 2 stays 2.
constexpr uint32_t kHighestKnownVersion = 3;

struct Toplevel {
  zwlr_foreign_toplevel_handle_v1* handle = nullptr;
  std::string title;
  std::string app_id;
  bool activated = false;
};

// The toplevels are held by pointer because their listeners keep the address; stored by value,
// they would move when the vector grows and the events would write to freed memory.
struct Listing {
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  std::vector<std::unique_ptr<Toplevel>> toplevels;
};

void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
  static_cast<Toplevel*>(data)->title = title;
}
void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
  static_cast<Toplevel*>(data)->app_id = app_id;
}
void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
// The event carries the full set of states, so a set without the activated one clears the flag.
// The array's size is in bytes: 8 bytes are two states.
void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
  bool activated = false;
  const auto* begin = static_cast<const uint32_t*>(states->data);
  const auto* end = begin + states->size / sizeof(uint32_t);
  activated = std::find(begin, end, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) != end;
  static_cast<Toplevel*>(data)->activated = activated;
}
void on_done(void*, zwlr_foreign_toplevel_handle_v1*) {}
void on_closed(void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->activated = false; }
void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

// Events are matched to these functions by position, so the order must follow the protocol;
// on_output stands twice, for entering and leaving an output. The empty handlers are needed
// because libwayland aborts on an event whose listener is null.
constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevelListener{on_title, on_app_id, on_output, on_output,
                                                                     on_state, on_done,   on_closed, on_parent};

void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
  auto& listing = *static_cast<Listing*>(data);
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->handle = handle;
  // Attached inside the event that announces the handle, before any of its own events are
  // dispatched; added later, the title and state could be missed.
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, toplevel.get());
  listing.toplevels.push_back(std::move(toplevel));
}
void on_finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{on_toplevel, on_finished};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
  auto& listing = *static_cast<Listing*>(data);
  listing.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
      registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kHighestKnownVersion)));
  zwlr_foreign_toplevel_manager_v1_add_listener(listing.manager, &kManagerListener, &listing);
}
void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

std::optional<FocusedWindow> activated_of(const Listing& listing) {
  for (const auto& toplevel : listing.toplevels) {
    // The first activated window in the order of announcement wins; its app id fills both fields
    // after the title.
    if (toplevel->activated) return FocusedWindow{toplevel->title, toplevel->app_id, toplevel->app_id};
  }
  return std::nullopt;
}

}  // namespace

std::optional<FocusedWindow> WlrFocusedWindowSource::focused_window() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return std::nullopt;
  Listing listing;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &listing);
  // The first round trip binds the manager, the second brings the toplevels and their states.
  std::optional<FocusedWindow> focused;
  // The checks stop at the first failure: without the manager there is nothing to wait for in a
  // second trip, and a broken connection leaves focused empty.
  if (wl_display_roundtrip(display) >= 0 && listing.manager != nullptr && wl_display_roundtrip(display) >= 0) {
    focused = activated_of(listing);
  }
  // Runs on failed round trips too. The proxies belong to the connection, so they are destroyed
  // before it is closed; the Toplevel objects they point to are freed only when listing goes out
  // of scope.
  for (const auto& toplevel : listing.toplevels) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  if (listing.manager != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(listing.manager);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return focused;
}

}  // namespace corva::platform::wayland
