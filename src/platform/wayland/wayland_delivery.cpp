/*
 * Finds out which ways of delivering text this Wayland session has, then builds the clipboard, key
 * and focused-window objects that fit. read_delivery_offers does the probing, which may block on
 * the compositor, a child process and the bus; the builders only look at the resulting
 * DeliveryOffers, so they must be given the offers of the same session. Where no clipboard or key
 * way fits, the caller gets an object that carries the reason instead of a null pointer.
 */
#include "platform/wayland/wayland_delivery.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/unavailable_forms.hpp"
#include "platform/wayland/portal_keyboard.hpp"
#include "platform/wayland/wayland_globals.hpp"
#include "platform/wayland/wlr_focused_window.hpp"
#include "platform/wayland/wtype_key_events.hpp"
#include "util/log.hpp"

namespace corva::platform::wayland {
namespace {

constexpr std::string_view kLogTarget = "corva::clipboard";

// Looks for an executable of that name in the PATH folders in order, without starting it. An unset
// PATH falls back to the two usual folders; empty entries are skipped, so the current folder is
// not searched through them.
bool program_installed(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    const std::string_view folder = folders.substr(0, end);
    if (!folder.empty() && access((std::string(folder) + "/" + std::string(name)).c_str(), X_OK) == 0) return true;
    // The last folder has no colon after it. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return false;
}

bool has_x_display() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// wl-paste says so when the desktop's data-control has no PRIMARY selection; an empty one is fine.
bool wl_clipboard_reaches_primary() {
  util::ProcessRequest request("wl-paste", {"--primary", "--list-types"});
  request.time_limit = std::chrono::seconds(2);
  auto ran = util::system_process_runner().run(request);
  // A failed exit still counts as reaching PRIMARY unless the error text names the primary
  // selection. A run that gives no result at all counts as not reaching it.
  return ran && (ran->success() || ran->stderr_text.find("primary selection") == std::string::npos);
}

GDBusConnection* session_bus() {
  // Connected on the first call and kept for the life of the process, so the offers and the portal
  // keyboard share one connection. It is null when that first attempt failed.
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

}  // namespace

DeliveryOffers read_delivery_offers() {
  DeliveryOffers offers;
  // A compositor that cannot be reached counts as one offering nothing; the checks of the PATH and
  // DISPLAY still run.
  const auto globals = offered_wayland_globals().value_or(std::map<std::string, std::uint32_t>{});
  offers.data_control = globals.contains("zwlr_data_control_manager_v1");

  offers.virtual_keyboard = globals.contains("zwp_virtual_keyboard_manager_v1");
  offers.foreign_toplevel = globals.contains("zwlr_foreign_toplevel_manager_v1");
  offers.wl_clipboard = program_installed("wl-copy") && program_installed("wl-paste");
  offers.wtype = program_installed("wtype");
  // The order matters: wl-paste is started only once the protocol and both tools are known to be
  // there.
  offers.data_control_primary = offers.data_control && offers.wl_clipboard && wl_clipboard_reaches_primary();
  offers.xwayland = has_x_display();
  // With a working virtual keyboard the portal is not asked, so portal-keyboard in the log line
  // below then says nothing about what the desktop supports.
  if (!(offers.virtual_keyboard && offers.wtype)) offers.portal_keyboard = portal_offers_keyboard(session_bus());
  util::log::info(
      kLogTarget,
      "Wayland text delivery: data-control={} (primary={}) wl-clipboard={} xwayland={} virtual-keyboard={} wtype={} "
      "portal-keyboard={} foreign-toplevel={}",
      offers.data_control, offers.data_control_primary, offers.wl_clipboard, offers.xwayland, offers.virtual_keyboard,
      offers.wtype, offers.portal_keyboard, offers.foreign_toplevel);
  return offers;
}

std::shared_ptr<Pasteboard> wayland_selection(const DeliveryOffers& offers, WaylandSelection selection) {
  switch (choose_clipboard_way(offers)) {
    case ClipboardWay::DataControl:
      // Where data-control has no PRIMARY (KWin), XWayland's serves the X programs that paste it (terminals).
      if (selection == WaylandSelection::Primary && !offers.data_control_primary) {
        // Null here, unlike the unavailable object at the end, means there is no PRIMARY to use
        // while the CLIPBOARD still works; callers must check for it.
        return offers.xwayland ? system_primary_selection() : nullptr;
      }
      return std::make_shared<WlClipboardPasteboard>(util::system_process_runner(), selection);
    case ClipboardWay::XWaylandSelections:
      return selection == WaylandSelection::Primary ? system_primary_selection() : system_pasteboard();
    case ClipboardWay::None: break;
  }
  return std::make_shared<UnavailablePasteboard>(no_clipboard_reason(offers));
}

std::shared_ptr<KeyEventPoster> wayland_key_event_poster(const DeliveryOffers& offers,
                                                         const std::optional<std::filesystem::path>& grant_folder) {
  switch (choose_key_way(offers)) {
    case KeyWay::VirtualKeyboard: return std::make_shared<WtypeKeyEventPoster>(util::system_process_runner());
    case KeyWay::RemoteDesktopPortal: {
      std::optional<std::filesystem::path> token_file;
      // Without a grant folder the portal keyboard gets no token file.
      if (grant_folder) token_file = *grant_folder / kRestoreTokenFileName;
      return std::make_shared<PortalKeyboard>(session_bus(), std::move(token_file));
    }
    case KeyWay::None: break;
  }
  return std::make_shared<UnavailableKeyEventPoster>(no_keys_reason(offers));
}

}  // namespace corva::platform::wayland

namespace corva::platform::wayland {

std::shared_ptr<FocusedWindowSource> wayland_focused_window(const DeliveryOffers& offers) {
  if (offers.foreign_toplevel) return std::make_shared<WlrFocusedWindowSource>();
  return nullptr;
}

}  // namespace corva::platform::wayland
