#pragma once
// GTK's display for the UI process, without the parts of the web engine's stack it never uses.

namespace corva::platform::gtk {

// Opens the default display (false: none could be opened). Called once, before any web view.
[[nodiscard]] bool open_ui_process_display();

}  // namespace corva::platform::gtk
