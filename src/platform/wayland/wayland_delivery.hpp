#pragma once
// The Wayland session's forms of text delivery, each chosen from what the desktop offers (see
// delivery_ways.hpp): read the offers once, then build the forms from them.

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/focused_window.hpp"
#include "platform/key_events.hpp"
#include "platform/pasteboard.hpp"
#include "platform/wayland/delivery_ways.hpp"
#include "platform/wayland/wl_clipboard.hpp"

namespace corva::platform::wayland {

// Asks the compositor, the PATH, the environment and (only where no virtual keyboard serves) the
// portal.
DeliveryOffers read_delivery_offers();

// The PRIMARY selection is empty where data-control reaches the CLIPBOARD only.
std::shared_ptr<Pasteboard> wayland_selection(const DeliveryOffers& offers, WaylandSelection selection);
// `grant_folder`: where a desktop's grant to send keys is kept across starts, when known.
std::shared_ptr<KeyEventPoster> wayland_key_event_poster(const DeliveryOffers& offers,
                                                         const std::optional<std::filesystem::path>& grant_folder);
// Empty where the desktop does not tell ordinary clients which window has the focus.
std::shared_ptr<FocusedWindowSource> wayland_focused_window(const DeliveryOffers& offers);

}  // namespace corva::platform::wayland
