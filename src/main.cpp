// Corvane entry point.
#include <cstdio>

#include "core/data_folder.hpp"
#include "core/settings.hpp"
#include "core/settings_json.hpp"
#include "platform/gtk/gtk_webview_shell.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

int main() {
  if (auto display = corva::platform::gtk::open_display(); !display) {
    std::fprintf(stderr, "%s\n", display.error().c_str());
    return 1;
  }
  corva::log::enable_stdout(true);
  corva::log::info("corvane", "Corvane starting");

  auto data_folder = corva::get_app_data_dir();
  if (!data_folder) {
    corva::log::error("corvane", "No application data folder: {}", data_folder.error().display());
    corva::log::flush();
    return 1;
  }
  corva::log::info("corvane", "Application data folder: {}", corva::util::debug_path(*data_folder));

  auto settings = corva::settings::AppSettings::load();
  if (!settings) {
    corva::log::error("corvane", "Settings could not be loaded: {}", settings.error().display());
    corva::log::flush();
    return 1;
  }
  corva::log::info("corvane", "Settings loaded: {}", corva::settings::to_json_text(*settings));
  corva::log::flush();
  return 0;
}
