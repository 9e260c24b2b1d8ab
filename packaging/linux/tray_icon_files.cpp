// Writes the tray's icon files (both forms of its template image) into a folder, for installing
// them into the icon theme under the names the tray asks its host for.
//
//   corva_tray_icon_files FOLDER

#include <cstdio>
#include <string>

#include "platform/gtk/gtk_shell_tray.hpp"
#include "platform/gtk/instance_handover.hpp"
#include "shell/tray.hpp"
#include "shell/tray_icon.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corva_tray_icon_files FOLDER\n");
    return 2;
  }
  namespace gtk = corva::platform::gtk;
  auto icon = gtk::decode_png_image(corva::shell::tray_icon_png());
  if (!icon) {
    std::fprintf(stderr, "corva_tray_icon_files: %s\n", icon.error().c_str());
    return 1;
  }
  const std::string name = gtk::tray_icon_name(gtk::kApplicationId, corva::shell::TRAY_ID);
  auto written = gtk::write_tray_icon_files(argv[1], name, *icon, true);
  if (!written) {
    std::fprintf(stderr, "corva_tray_icon_files: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
