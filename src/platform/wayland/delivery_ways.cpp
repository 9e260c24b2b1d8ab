/*
 * Fixed preferences turn the desktop's offers into one clipboard way and one key way, or into the
 * reason why there is none.
 */
#include "platform/wayland/delivery_ways.hpp"

namespace corva::platform::wayland {

ClipboardWay choose_clipboard_way(const DeliveryOffers& offers) {
  // The protocol and its tools are both needed; with one missing, XWayland is tried next.
  if (offers.data_control && offers.wl_clipboard) return ClipboardWay::DataControl;
  if (offers.xwayland) return ClipboardWay::XWaylandSelections;
  return ClipboardWay::None;
}

KeyWay choose_key_way(const DeliveryOffers& offers) {
  if (offers.virtual_keyboard && offers.wtype) return KeyWay::VirtualKeyboard;
  if (offers.portal_keyboard) return KeyWay::RemoteDesktopPortal;
  return KeyWay::None;
}

std::string no_clipboard_reason(const DeliveryOffers& offers) {
  // Meant for a choice of None: data-control being offered then leaves the missing tools as the
  // cause.
  if (offers.data_control) return "wl-clipboard (wl-copy, wl-paste) is not installed";
  return "this desktop lets no program reach the clipboard without the keyboard focus (no data-control "
         "protocol, no XWayland)";
}

std::string no_keys_reason(const DeliveryOffers& offers) {
  // The same reasoning: with the protocol present, None means that wtype is missing.
  if (offers.virtual_keyboard) return "wtype is not installed";
  return "this desktop offers no way to send keys (no virtual keyboard, no RemoteDesktop portal keyboard)";
}

}  // namespace corva::platform::wayland
