#pragma once
// A GTK window with its web view, as the shell's Window and (for the panels) NativePanel.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gtk_page_load_watch.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/window_frame_shape.hpp"

namespace corva::platform::gtk {

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Main thread only.
  static std::shared_ptr<GtkShellWindow> build(const std::shared_ptr<GtkWebviewShell::Impl>& shell,
                                               const WindowConfig& config);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  [[nodiscard]] Status show() override;
  [[nodiscard]] Status hide() override;
  [[nodiscard]] Status unminimize() override;
  [[nodiscard]] Status center() override;
  [[nodiscard]] Status set_focus() override;
  [[nodiscard]] Status set_resizable(bool resizable) override;
  [[nodiscard]] Status set_maximizable(bool maximizable) override;
  [[nodiscard]] Status set_size(PhysicalSize size) override;
  [[nodiscard]] Status set_logical_size(LogicalSize size) override;
  [[nodiscard]] Status set_position(LogicalPosition position) override;
  [[nodiscard]] Status set_always_on_top(bool on_top) override;
  [[nodiscard]] Status set_skip_taskbar(bool skip) override;
  [[nodiscard]] Status set_ignore_cursor_events(bool ignore) override;
  [[nodiscard]] Status navigate(std::string_view url) override;
  [[nodiscard]] Status eval(std::string_view script) override;
  [[nodiscard]] ShellResult<PhysicalSize> inner_size() const override;
  [[nodiscard]] ShellResult<double> scale_factor() const override;
  [[nodiscard]] ShellResult<std::shared_ptr<NativePanel>> native_panel() override;
  void on_close_requested(std::function<bool()> handler) override;

  // Main thread only; null once the window is destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool shares_web_process() const { return shares_web_process_; }
  // A close as the page's window command asks for it: through the close handler.
  void request_close();
  void minimize();

  // For the native panel.
  void apply_input_shape();
  bool ignores_input = false;
  // A panel that cannot be shown without taking the keyboard focus (Wayland without layer shell).
  bool panel_hidden = false;

  // The outline of the page's frame (none: the page has no frame element); the window is cut to
  // it while the screen is not composited.
  void set_frame_outline(std::optional<FrameOutline> outline);
  void apply_frame_shape();

 private:
  GtkShellWindow(std::weak_ptr<GtkWebviewShell::Impl> shell, std::string label)
      : shell_(std::move(shell)), label_(std::move(label)), load_watch_(label_) {}
  // Runs `op` on the main thread: at once there (with its result), queued elsewhere.
  [[nodiscard]] Status request(std::function<Status(GtkShellWindow&)> op);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  static gboolean on_view_drawn(GtkWidget* view, cairo_t* cr, gpointer self);

  std::weak_ptr<GtkWebviewShell::Impl> shell_;
  std::string label_;
  PageLoadWatch load_watch_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<bool()> close_handler_;
  std::optional<FrameOutline> frame_;
  GdkScreen* screen_ = nullptr;
  gulong paint_handler_ = 0;
  bool shares_web_process_ = false;
};

}  // namespace corva::platform::gtk
