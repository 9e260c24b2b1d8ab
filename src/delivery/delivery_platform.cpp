#include "delivery/delivery_platform.hpp"

#include "core/permissions.hpp"
#include "platform/session_forms.hpp"

namespace corva::delivery {

DeliveryPlatform system_delivery_platform() {
  const auto& forms = platform::session_delivery_forms();
  return DeliveryPlatform{
      .pasteboard = forms.pasteboard,
      .primary_selection = forms.primary_selection,
      .key_events = forms.key_events,
      .focused_window = forms.focused_window,
      .cursor_screen = platform::system_cursor_screen(),
      .accessibility_permission = [] { return core::permissions::check_accessibility_permission(); },
      .clock = std::make_shared<util::SystemClock>(),
      .sleeper = std::make_shared<util::ThreadSleeper>(),
      // Shift+Insert pastes in GUI programs (the CLIPBOARD) and in terminals (the CLIPBOARD or the
      // PRIMARY selection, both of which hold the text).
      .unknown_window_keystroke = forms.focused_window_known ? PasteKeystroke::CtrlV : PasteKeystroke::ShiftInsert,
  };
}

}  // namespace corva::delivery
