#pragma once
// The tray as an Ayatana AppIndicator (a StatusNotifierItem on the session bus) with a GTK menu.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gtk_shell_impl.hpp"

typedef struct _AppIndicator AppIndicator;

namespace corva::platform::gtk {

class GtkShellTray final : public Tray, public std::enable_shared_from_this<GtkShellTray> {
 public:
  // Main thread only.
  [[nodiscard]] static ShellResult<std::shared_ptr<GtkShellTray>> build(
      const std::shared_ptr<GtkWebviewShell::Impl>& shell, TrayConfig config);
  ~GtkShellTray() override;

  const std::string& id() const override { return id_; }
  [[nodiscard]] Status set_title(std::string_view title) override;
  [[nodiscard]] Status set_tooltip(std::string_view tooltip) override;
  [[nodiscard]] Status set_item_enabled(std::string_view item_id, bool enabled) override;
  [[nodiscard]] Status set_item_checked(std::string_view item_id, bool checked) override;
  [[nodiscard]] Status set_item_label(std::string_view item_id, std::string_view label) override;

 private:
  GtkShellTray(std::weak_ptr<GtkWebviewShell::Impl> shell, TrayConfig config);
  [[nodiscard]] Status request(std::function<Status(GtkShellTray&)> op);
  GtkWidget* item(std::string_view item_id) const;
  static void on_activate(GtkMenuItem* item, gpointer self);
  static void on_theme_changed(GtkSettings* settings, GParamSpec* property, gpointer self);
  // The icon file's name for the current theme.
  std::string current_icon() const;
  void show_tooltip();

  std::weak_ptr<GtkWebviewShell::Impl> shell_;
  std::string id_;
  std::function<void(std::string_view)> on_menu_event_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> items_;
  bool updating_ = false;
  std::string icon_name_;
  bool templated_ = false;
  std::string tooltip_;
};

// The icon name of a tray: "<application id>-tray-<tray id>", with "-dark-panel" or "-light-panel"
// after it for the two forms of a template image.
std::string tray_icon_name(std::string_view application_id, std::string_view tray_id);
// Writes "<icon name>[-<form>].png" into `folder` (creating it): the two forms of a template image,
// or the image itself. Answers the files' paths.
[[nodiscard]] ShellResult<std::vector<std::string>> write_tray_icon_files(const std::string& folder,
                                                                          const std::string& icon_name,
                                                                          const IconImage& icon, bool templated);

// PNG bytes to 8-bit RGBA.
[[nodiscard]] ShellResult<IconImage> decode_png_image(std::span<const std::uint8_t> png);

}  // namespace corva::platform::gtk
