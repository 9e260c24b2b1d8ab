#include "platform/gtk/gtk_shell_tray.hpp"

#include <filesystem>

#include <libayatana-appindicator/app-indicator.h>

#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

// AppIndicator shows icons from files: the image is written as PNG into the runtime folder.
ShellResult<std::string> write_icon(const std::string& folder, const std::string& name, const IconImage& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return std::unexpected(std::string("the tray icon image is empty or malformed"));
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return std::unexpected("Failed to write the tray icon: " + text);
  }
  return path;
}

}  // namespace

GtkShellTray::GtkShellTray(std::weak_ptr<GtkWebviewShell::Impl> shell, TrayConfig config)
    : shell_(std::move(shell)), id_(std::move(config.id)), on_menu_event_(std::move(config.on_menu_event)) {}

ShellResult<std::shared_ptr<GtkShellTray>> GtkShellTray::build(const std::shared_ptr<GtkWebviewShell::Impl>& shell,
                                                               TrayConfig config) {
  const std::string folder = shell->options.runtime_folder.empty() ? std::filesystem::temp_directory_path().string()
                                                                   : shell->options.runtime_folder;
  const std::string icon_name = shell->options.application_id + "-tray-" + config.id;
  auto icon = write_icon(folder, icon_name, config.icon);
  if (!icon) return std::unexpected(icon.error());

  auto menu_items = std::move(config.menu);
  const std::string tooltip = config.tooltip;
  std::shared_ptr<GtkShellTray> tray(new GtkShellTray(shell, std::move(config)));
  tray->menu_ = gtk_menu_new();
  g_object_ref_sink(tray->menu_);
  for (const auto& entry : menu_items) {
    GtkWidget* widget = nullptr;
    if (entry.kind == MenuItem::Kind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = entry.checked ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                             : gtk_menu_item_new_with_label(entry.label.c_str());
      if (entry.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *entry.checked);
      gtk_widget_set_sensitive(widget, entry.enabled);
      g_object_set_data_full(G_OBJECT(widget), "corva-item-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(&GtkShellTray::on_activate), tray.get());
      tray->items_[entry.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), widget);
  }
  gtk_widget_show_all(tray->menu_);

  tray->indicator_ = app_indicator_new_with_path(tray->id_.c_str(), icon_name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
  app_indicator_set_title(tray->indicator_, tooltip.c_str());
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

GtkShellTray::~GtkShellTray() {
  for (auto& [id, widget] : items_) g_signal_handlers_disconnect_by_data(widget, this);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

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

GtkWidget* GtkShellTray::item(std::string_view item_id) const {
  auto found = items_.find(item_id);
  return found == items_.end() ? nullptr : found->second;
}

Status GtkShellTray::set_title(std::string_view title) {
  return request([title = std::string(title)](GtkShellTray& self) -> Status {
    app_indicator_set_label(self.indicator_, title.c_str(), "");
    return {};
  });
}

Status GtkShellTray::set_tooltip(std::string_view tooltip) {
  return request([tooltip = std::string(tooltip)](GtkShellTray& self) -> Status {
    app_indicator_set_title(self.indicator_, tooltip.c_str());
    return {};
  });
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
  if (self->updating_ || !self->on_menu_event_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "corva-item-id"));
  if (id != nullptr) self->on_menu_event_(id);
}

ShellResult<IconImage> decode_png_image(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  const bool ok =
      gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) && gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = error != nullptr ? error->message : "not a PNG image";
    if (error != nullptr) g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return std::unexpected(text);
  }
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader);
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  IconImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const guint8* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + std::size_t{image.width} * 4);
  }
  g_object_unref(rgba);
  g_object_unref(loader);
  return image;
}

}  // namespace corva::platform::gtk
