/*
 * Puts an application tray icon with a menu on the desktop panel through AppIndicator, and
 * converts images between RGBA bytes, pixbufs and PNG. Building a tray writes its icon files
 * first, then makes the menu and the indicator that refers to those files by name, and activates
 * the indicator last. Later changes go through one request method, which runs them at once on the
 * main thread or queues them there. A click travels from the GTK menu item to the configured
 * handler as the item's id. For a template image, a change of the GTK theme selects between the
 * two files already written.
 */
#include "platform/gtk/gtk_shell_tray.hpp"

#include <algorithm>
#include <filesystem>

#include <libayatana-appindicator/app-indicator.h>

#include "platform/tray_icon_variant.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

// AppIndicator shows icons from files: each image is written as PNG into the runtime folder.
ShellResult<std::string> write_icon(const std::string& folder, const std::string& name, const IconImage& icon) {
  GdkPixbuf* pixbuf = new_pixbuf(icon);
  if (pixbuf == nullptr) return std::unexpected(std::string("the tray icon image is empty or malformed"));
  // A failure to create the folder is not reported here: the save below then fails and its message
  // names the reason. An existing file of the same name is overwritten.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  // The pixbuf is released before the result is examined, so that both the failure and the success
  // path leave nothing behind.
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("Failed to write the tray icon: " + text);
  }
  return path;
}

// The writer of the files and current_icon both build names here, so the indicator asks for a name
// that exists on disk. For example "app-tray-main" with the dark tone becomes
// "app-tray-main-dark-panel".
std::string variant_name(const std::string& base, PanelTone tone) {
  return base + (tone == PanelTone::Dark ? "-dark-panel" : "-light-panel");
}

// What GTK's settings and theme say about the desktop's panels.
PanelThemeHints theme_hints() {
  PanelThemeHints hints;
  GtkSettings* settings = gtk_settings_get_default();
  // Without default settings, as when there is no display, the hints keep their default values.
  if (settings == nullptr) return hints;
  gboolean prefers_dark = FALSE;
  gchar* theme = nullptr;
  // g_object_get hands over a copy of the theme name, which is why it is freed below.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme, nullptr);
  hints.prefers_dark = prefers_dark != FALSE;
  if (theme != nullptr) hints.theme_name = theme;
  g_free(theme);
  // A bare style context with the path of a window gives the theme's normal text colour without
  // creating a widget. Light text suggests a dark theme, which the theme's name alone may not
  // tell.
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  GtkStyleContext* style = gtk_style_context_new();
  gtk_style_context_set_path(style, path);
  if (GdkScreen* screen = gdk_screen_get_default()) gtk_style_context_set_screen(style, screen);
  GdkRGBA text{};
  gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &text);
  // Turns a colour channel from 0.0-1.0 into 0-255, rounded to the nearest step: 0.5 gives 127.5 +
  // 0.5 = 128, and 1.0 gives 255.5, cut to 255. The clamp keeps out-of-range channels from
  // overflowing the byte.
  const auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
  hints.text_colour = Rgb{byte(text.red), byte(text.green), byte(text.blue)};
  g_object_unref(style);
  gtk_widget_path_unref(path);
  return hints;
}

// With no status-notifier watcher on the bus the indicator falls back to a status icon, and its
// look-up of the icon folder in the theme's search path reads past the end of that list unless it
// finds the folder there. Putting the folder on the search path first keeps the look-up inside it.
void add_icon_search_path(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  // The comparison is by exact text, so repeated builds with the same folder add it once, while
  // another spelling of the same folder would be added again.
  const bool present = std::any_of(paths, paths + count, [&](const gchar* path) { return folder == path; });
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

std::string tray_icon_name(std::string_view application_id, std::string_view tray_id) {
  return std::string(application_id) + "-tray-" + std::string(tray_id);
}

// A template image comes in a light and a dark form, chosen from the theme.
ShellResult<std::vector<std::string>> write_tray_icon_files(const std::string& folder, const std::string& icon_name,
                                                            const IconImage& icon, bool templated) {
  std::vector<std::string> paths;
  if (!templated) {
    auto written = write_icon(folder, icon_name, icon);
    if (!written) return std::unexpected(written.error());
    paths.push_back(std::move(*written));
    return paths;
  }
  // Both forms are written up front, so that a later theme change needs no file access here, just
  // another icon name. If the second form fails, the first file stays on disk and the caller gets
  // the error.
  for (const PanelTone tone : {PanelTone::Dark, PanelTone::Light}) {
    auto written = write_icon(folder, variant_name(icon_name, tone), tray_icon_variant(icon, tone));
    if (!written) return std::unexpected(written.error());
    paths.push_back(std::move(*written));
  }
  return paths;
}

GtkShellTray::GtkShellTray(std::weak_ptr<GtkWebviewShell::Impl> shell, TrayConfig config)
    : shell_(std::move(shell)), id_(std::move(config.id)), on_menu_event_(std::move(config.on_menu_event)) {}

ShellResult<std::shared_ptr<GtkShellTray>> GtkShellTray::build(const std::shared_ptr<GtkWebviewShell::Impl>& shell,
                                                               TrayConfig config) {
  // An empty runtime folder setting falls back to the system's temporary folder.
  const std::string folder = shell->options.runtime_folder.empty() ? std::filesystem::temp_directory_path().string()
                                                                   : shell->options.runtime_folder;
  const std::string icon_name = tray_icon_name(shell->options.application_id, config.id);
  const bool templated = config.icon_as_template;
  // The files come before any GTK object: a failure here returns with nothing to release, and the
  // indicator created later finds its icon in place.
  if (auto written = write_tray_icon_files(folder, icon_name, config.icon, templated); !written)
    return std::unexpected(written.error());

  // The menu and the tooltip are taken out before the configuration is moved into the constructor,
  // which keeps just the id and the menu handler.
  auto menu_items = std::move(config.menu);
  const std::string tooltip = config.tooltip;
  std::shared_ptr<GtkShellTray> tray(new GtkShellTray(shell, std::move(config)));
  tray->icon_name_ = icon_name;
  tray->templated_ = templated;
  tray->tooltip_ = tooltip;
  tray->menu_ = gtk_menu_new();
  // A new menu has a floating reference. Sinking it makes the tray an owner, and the destructor
  // gives that reference back.
  g_object_ref_sink(tray->menu_);
  for (const auto& entry : menu_items) {
    GtkWidget* widget = nullptr;
    if (entry.kind == MenuItem::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      // The presence of a checked value makes a check item, not its content: an item with the
      // value false is still a check item, shown unchecked.
      widget = entry.checked ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                             : gtk_menu_item_new_with_label(entry.label.c_str());
      // The initial state is set before the activate handler is connected below. Setting it emits
      // "activate", which would otherwise reach the menu handler as if the user had clicked.
      if (entry.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *entry.checked);
      gtk_widget_set_sensitive(widget, entry.enabled);
      // The widget owns this copy of the id and frees it with g_free when it goes. on_activate
      // reads it back to tell which item was chosen.
      g_object_set_data_full(G_OBJECT(widget), "corva-item-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(&GtkShellTray::on_activate), tray.get());
      tray->items_[entry.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
  }
  gtk_widget_show_all(tray->menu_);

  add_icon_search_path(folder);
  tray->indicator_ = app_indicator_new_with_path(tray->id_.c_str(), tray->current_icon().c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  // Needs the indicator, the icon name and the tooltip set above, as it passes all three on.
  tray->show_tooltip();
  if (templated) {
    GtkSettings* settings = gtk_settings_get_default();
    for (const char* property : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"})
      g_signal_connect(settings, property, G_CALLBACK(&GtkShellTray::on_theme_changed), tray.get());
  }
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  // A new indicator is passive and stays hidden, so it turns active after its icon, title and menu
  // are in place.
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

// The handlers carry a raw pointer to this tray. The settings object is shared by the whole
// process and outlives the tray, and the menu may be held elsewhere too, so the handlers are
// disconnected before the references are dropped.
GtkShellTray::~GtkShellTray() {
  if (templated_) {
    if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  }
  for (auto& [id, widget] : items_) g_signal_handlers_disconnect_by_data(widget, this);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

// On the main thread the operation runs at once and its status is returned. From another thread it
// is queued, and the returned status comes from the queueing: a failure of the operation itself,
// such as an unknown item id, ends up in the log. The queued task holds the tray weakly, so it
// does nothing if the tray has gone by then.
Status GtkShellTray::request(std::function<Status(GtkShellTray&)> op) {
  auto shell = shell_.lock();
  if (!shell) return std::unexpected(std::string("the shell has ended"));
  if (shell->on_main()) return op(*this);
  return shell->shell->run_on_main([weak = weak_from_this(), op = std::move(op)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto status = op(*self); !status) util::log::warn(kLogTarget, "Tray request failed: {}", status.error());
  });
}

// Null for an unknown id. Separators are not in the map, so they cannot be found or changed this
// way.
GtkWidget* GtkShellTray::item(std::string_view item_id) const {
  auto found = items_.find(item_id);
  return found == items_.end() ? nullptr : found->second;
}

Status GtkShellTray::set_title(std::string_view title) {
  // The text is copied into the operation because a queued call runs after the caller's string
  // view may have ended. The other setters copy their arguments for the same reason.
  return request([title = std::string(title)](GtkShellTray& self) -> Status {
    app_indicator_set_label(self.indicator_, title.c_str(), "");
    return {};
  });
}

Status GtkShellTray::set_tooltip(std::string_view tooltip) {
  return request([tooltip = std::string(tooltip)](GtkShellTray& self) -> Status {
    self.tooltip_ = tooltip;
    self.show_tooltip();
    return {};
  });
}

std::string GtkShellTray::current_icon() const {
  // The theme is read afresh on each call, so the answer follows the current theme. A plain image
  // has one file and ignores the theme.
  return templated_ ? variant_name(icon_name_, panel_tone(theme_hints())) : icon_name_;
}

// The status-notifier item has no tooltip of its own in AppIndicator: panels show its title on
// hover, and the icon's accessible description carries the same text.
void GtkShellTray::show_tooltip() {
  app_indicator_set_title(indicator_, tooltip_.c_str());
  app_indicator_set_icon_full(indicator_, current_icon().c_str(), tooltip_.c_str());
}

void GtkShellTray::on_theme_changed(GtkSettings*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkShellTray*>(data);
  // The files exist since build, so switching the name is enough. The tooltip goes along because
  // this call also replaces the icon's accessible description.
  app_indicator_set_icon_full(self->indicator_, self->current_icon().c_str(), self->tooltip_.c_str());
}

Status GtkShellTray::set_item_enabled(std::string_view item_id, bool enabled) {
  return request([id = std::string(item_id), enabled](GtkShellTray& self) -> Status {
    GtkWidget* widget = self.item(id);
    if (widget == nullptr) return std::unexpected("no tray menu item `" + id + "`");
    gtk_widget_set_sensitive(widget, enabled);
    return {};
  });
}

Status GtkShellTray::set_item_checked(std::string_view item_id, bool checked) {
  return request([id = std::string(item_id), checked](GtkShellTray& self) -> Status {
    GtkWidget* widget = self.item(id);
    if (widget == nullptr || !GTK_IS_CHECK_MENU_ITEM(widget)) return std::unexpected("no tray check item `" + id + "`");
    // Changing the state from code emits "activate" just as a click does. The flag makes
    // on_activate ignore it, so the menu handler hears of user clicks and not of this call.
    self.updating_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
    self.updating_ = false;
    return {};
  });
}

Status GtkShellTray::set_item_label(std::string_view item_id, std::string_view label) {
  return request([id = std::string(item_id), label = std::string(label)](GtkShellTray& self) -> Status {
    GtkWidget* widget = self.item(id);
    if (widget == nullptr) return std::unexpected("no tray menu item `" + id + "`");
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
    return {};
  });
}

void GtkShellTray::on_activate(GtkMenuItem* widget, gpointer data) {
  auto* self = static_cast<GtkShellTray*>(data);
  // GTK has already toggled a check item when this runs. The handler gets the id without the new
  // state.
  if (self->updating_ || !self->on_menu_event_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "corva-item-id"));
  if (id != nullptr) self->on_menu_event_(id);
}

GdkPixbuf* new_pixbuf(const IconImage& image) {
  // The byte count must match exactly, four bytes per pixel without row padding: a 2 x 2 image
  // needs 16 bytes. GDK would otherwise read past the end of a shorter buffer.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return nullptr;
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the
  // image may end before the pixbuf does. The caller owns the returned pixbuf.
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

ShellResult<IconImage> decode_png_image(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  // Closing is part of the check: a truncated file can pass the write and fail when the loader is
  // told that no more data follows.
  const bool ok =
      gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "not a PNG image";
    if (error != nullptr) g_error_free(error);
    // A loader has to be closed before its last reference goes. On one that is already closed this
    // call does nothing.
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::unexpected(text);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  // Gives a new four-channel pixbuf, whether or not the PNG had an alpha channel; pixels without
  // one become opaque. The loader owns the decoded pixbuf, so just this copy is released
  // separately.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  IconImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    // Rows may be padded, so each starts a full stride after the previous one while just width * 4
    // bytes are copied. With a width of 3, 12 bytes are taken from each row whatever the stride,
    // which gives the tightly packed form new_pixbuf expects.
    const guint8* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + std::size_t{image.width} * 4);
  }
  g_object_unref(rgba);
  g_object_unref(loader);
  return image;
}

}  // namespace corva::platform::gtk
