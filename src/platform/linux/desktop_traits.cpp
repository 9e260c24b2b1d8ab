// A Linux desktop: `xdg-open`; no bundles, no Microphone privacy pane, no Applications folder.

#include "platform/desktop_traits.hpp"

namespace corva::platform {

const DesktopTraits& system_desktop_traits() {
  static constexpr DesktopTraits traits{
      .open_program = "xdg-open",
      .app_bundles = false,
      .microphone_settings_pane = false,
      .applications_folder = false,
  };
  return traits;
}

}  // namespace corva::platform
