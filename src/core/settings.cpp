/*
 * Builds the default settings record, where portable mode switches off autostart, hidden start and
 * update checks and leaves the other fields at their member initialisers.
 */
#include "core/settings.hpp"

#include "core/data_folder.hpp"

namespace corva::core {

AppSettings AppSettings::defaults(bool portable_mode) {
  AppSettings settings;
  settings.autostart = !portable_mode;
  settings.start_hidden = !portable_mode;
  settings.check_updates = !portable_mode;
  return settings;
}

AppSettings AppSettings::defaults() { return defaults(portable::is_portable_mode()); }

namespace defaults {

// Repeats the member initialiser's text; change both together.
std::string hotkey() { return "option+space"; }
std::string language() { return "auto"; }
bool autostart() { return !portable::is_portable_mode(); }

}  // namespace defaults

}  // namespace corva::core
