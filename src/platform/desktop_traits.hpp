#pragma once
// What this desktop offers for handing things to the system: the program that opens an address or a
// file, and which of the places the application may point the user to exist here.

#include <string_view>

namespace corva::platform {

struct DesktopTraits {
  // Opens an address or a file in the application registered for it.
  std::string_view open_program;
  // Applications are bundles, which may run from transient places (a mounted volume).
  bool app_bundles = false;
  // The system settings have a Microphone privacy pane of their own.
  bool microphone_settings_pane = false;
  // Applications are installed into one shared Applications folder.
  bool applications_folder = false;
};

const DesktopTraits& system_desktop_traits();

}  // namespace corva::platform
