// The desktop's window-button layout as GTK's settings give it (the theme's, the desktop's or the
// user's "gtk-decoration-layout").

#include <gtk/gtk.h>

#include "platform/gtk/gtk_webview_shell.hpp"

namespace corva::platform::gtk {

std::string GtkWebviewShell::window_button_layout() const {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return std::string(DEFAULT_WINDOW_BUTTON_LAYOUT);
  gchar* layout = nullptr;
  g_object_get(settings, "gtk-decoration-layout", &layout, nullptr);
  std::string text = layout != nullptr ? layout : std::string(DEFAULT_WINDOW_BUTTON_LAYOUT);
  g_free(layout);
  return text;
}

}  // namespace corva::platform::gtk
