#pragma once
// The webview shell on a Linux desktop: a GtkApplication main loop, GTK windows holding
// WebKitGTK web views that show the embedded pages over the application's own URI scheme, the
// page bridge, an Ayatana AppIndicator tray and single instance through GApplication on the
// session bus.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/instance_handover.hpp"
#include "platform/webview_shell.hpp"

namespace corva::platform::gtk {

// One response of the embedded pages' scheme.
struct PageAsset {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

struct GtkShellOptions {
  // Single-instance name on the session bus (reverse-domain form).
  std::string application_id = std::string(kApplicationId);
  // The pages' scheme and host: pages live at "<scheme>://<host>/<path>".
  std::string scheme = "corva";
  std::string host = "localhost";
  // Serves a request path of the scheme ("/", "/assets/x.js", ...; without query).
  std::function<PageAsset(std::string_view request_path)> serve_asset;
  // Run at document start in every page; defines the page's side of the bridge.
  std::string init_script;
  // Decides whether the window may run one of the shell's own page commands
  // ("plugin:window|hide", ...): nothing, or the rejection text.
  std::function<Status(std::string_view window_label, std::string_view shell_command)> check_permission;
  // Folder for the tray icon's image files.
  std::string runtime_folder;
  // The application's icon in its sizes (PNG files), set on every window.
  std::vector<std::span<const std::uint8_t>> window_icon_pngs;
  // The element of a page that draws its visible frame (CSS selector); windows on a screen
  // without compositing are cut to its outline. Empty: no window is shaped.
  std::string frame_selector;
};

inline constexpr std::string_view NO_GRAPHICAL_SESSION =
    "Corvane needs a graphical session: no display could be opened (is DISPLAY set?)";

// Opens the display for GTK; fails with NO_GRAPHICAL_SESSION without one.
[[nodiscard]] Status open_display();

class GtkWebviewShell final : public WebviewShell {
 public:
  // Opens the display; fails with NO_GRAPHICAL_SESSION without one. The calling thread becomes
  // the main thread.
  [[nodiscard]] static std::expected<std::unique_ptr<GtkWebviewShell>, std::string> create(GtkShellOptions options);
  ~GtkWebviewShell() override;

  int run(RunOptions options, SetupHook setup) override;
  bool is_main_thread() const override;
  [[nodiscard]] Status run_on_main(std::function<void()> task) override;
  [[nodiscard]] Status run_later_on_main(std::function<void()> task) override;
  [[nodiscard]] Status emit(std::string_view event, const PageJson& payload) override;
  std::shared_ptr<Window> get_window(std::string_view label) const override;
  [[nodiscard]] ShellResult<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  [[nodiscard]] ShellResult<IconImage> decode_png(std::span<const std::uint8_t> png) const override;
  [[nodiscard]] ShellResult<std::shared_ptr<Tray>> create_tray(TrayConfig config) override;
  std::shared_ptr<Tray> find_tray(std::string_view id) const override;
  void set_activation_policy(ActivationPolicy policy) override;
  void activate_app() override;
  void request_exit(int code) override;
  void request_restart() override;
  void set_exit_rule(std::function<bool(const ExitRequest&)> rule) override;
  void set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) override;
  void set_command_handler(CommandHandler handler) override;
  void on_first_paint(std::function<void()> callback) override;
  // GTK's "gtk-decoration-layout" setting.
  std::string window_button_layout() const override;

  // True when `run` ended for a restart: the caller starts the program again.
  bool restart_requested() const;

  struct Impl;

 private:
  explicit GtkWebviewShell(GtkShellOptions options);
  std::shared_ptr<Impl> impl_;
  std::atomic<bool> restart_requested_{false};
};

}  // namespace corva::platform::gtk
