#pragma once
// What text delivery uses of the desktop: the pasteboard and the PRIMARY selection, synthetic
// key events, the focused window, the cursor and screen, the accessibility check, and time. Production code takes
// `system_delivery_platform()`; tests put sim forms and a manual clock in its place. Every member is shared so that
// detached threads (the paste thread) keep what they use alive.

#include <functional>
#include <memory>

#include "delivery/paste_keystroke.hpp"
#include "platform/cursor_screen.hpp"
#include "platform/focused_window.hpp"
#include "platform/key_events.hpp"
#include "platform/pasteboard.hpp"
#include "util/clock.hpp"

namespace corva::delivery {

struct DeliveryPlatform {
  std::shared_ptr<platform::Pasteboard> pasteboard;
  // Set along with the pasteboard during a paste, for programs that paste it (terminals); empty
  // where the desktop lets no program set it.
  std::shared_ptr<platform::Pasteboard> primary_selection;
  std::shared_ptr<platform::KeyEventPoster> key_events;
  std::shared_ptr<platform::FocusedWindowSource> focused_window;
  std::shared_ptr<platform::CursorScreen> cursor_screen;
  // True when the process may post keyboard events.
  std::function<bool()> accessibility_permission;
  std::shared_ptr<util::Clock> clock;
  std::shared_ptr<util::Sleeper> sleeper;
  // The chord when the desktop does not tell which window has the focus.
  PasteKeystroke unknown_window_keystroke = PasteKeystroke::CtrlV;
};

DeliveryPlatform system_delivery_platform();

}  // namespace corva::delivery
