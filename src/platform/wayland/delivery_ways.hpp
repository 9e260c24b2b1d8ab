#pragma once
// How text reaches the focused application in a Wayland session, from what the desktop offers:
// the selections through data-control (wl-clipboard) or else XWayland's X11 selections, which
// Wayland clients read through the compositor's bridge; the keys through the virtual keyboard
// (wtype) or else the RemoteDesktop portal's keyboard. Where none serves, the reason says so.

#include <string>

namespace corva::platform::wayland {

struct DeliveryOffers {
  bool data_control = false;          // zwlr_data_control_manager_v1
  bool data_control_primary = false;  // it reaches the PRIMARY selection too (KWin's does not)
  bool wl_clipboard = false;          // wl-copy and wl-paste are installed
  bool xwayland = false;              // an X display (XWayland) is reachable
  bool virtual_keyboard = false;      // zwp_virtual_keyboard_manager_v1
  bool wtype = false;                 // wtype is installed
  bool portal_keyboard = false;       // the RemoteDesktop portal offers a keyboard
  bool foreign_toplevel = false;      // zwlr_foreign_toplevel_manager_v1: which toplevel is activated
  bool operator==(const DeliveryOffers&) const = default;
};

enum class ClipboardWay { DataControl, XWaylandSelections, None };
enum class KeyWay { VirtualKeyboard, RemoteDesktopPortal, None };

ClipboardWay choose_clipboard_way(const DeliveryOffers& offers);
KeyWay choose_key_way(const DeliveryOffers& offers);

// Why no way serves (for ClipboardWay::None and KeyWay::None).
std::string no_clipboard_reason(const DeliveryOffers& offers);
std::string no_keys_reason(const DeliveryOffers& offers);

}  // namespace corva::platform::wayland
