#pragma once
// Internal state of the GTK webview shell, shared by its parts (main loop, windows, pages'
// scheme, page bridge, tray). Native objects are touched on the main thread only.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_webview_shell.hpp"

namespace corva::platform::gtk {

inline constexpr std::string_view kLogTarget = "corva::platform::gtk";
inline constexpr std::string_view kBridgeHandlerName = "corvaIpc";
inline constexpr std::string_view kFrameHandlerName = "corvaFrame";

class GtkShellWindow;

// A new pixbuf holding a copy of the image; null for a malformed image.
GdkPixbuf* new_pixbuf(const IconImage& image);
class GtkShellTray;

struct GtkWebviewShell::Impl : std::enable_shared_from_this<GtkWebviewShell::Impl> {
  explicit Impl(GtkShellOptions opts) : options(std::move(opts)) {}

  GtkWebviewShell* shell = nullptr;
  GtkShellOptions options;
  std::thread::id main_thread;
  GtkApplication* application = nullptr;
  WebKitWebContext* web_context = nullptr;

  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<GtkShellTray>, std::less<>> trays;
  std::function<bool(const ExitRequest&)> exit_rule;
  std::function<void(std::vector<std::string>, std::string)> second_instance_handler;
  CommandHandler command_handler;
  // Main thread only.
  bool first_paint_seen = false;
  std::vector<std::function<void()>> first_paint_callbacks;
  void notify_first_paint();

  std::atomic<bool> loop_ended{false};
  int exit_code = 0;
  bool setup_done = false;
  SetupHook setup;
  RunOptions run_options;
  Status setup_status;

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  // The page address of a window's relative address.
  std::string page_uri(std::string_view relative) const;
  // True for addresses of our own pages.
  bool is_own_page(std::string_view uri) const;
  std::shared_ptr<GtkShellWindow> window_of_view(WebKitWebView* view) const;
  // The web view of a window that shares the panels' web process (null when there is none).
  WebKitWebView* shared_process_view() const;

  // Parts, defined in their own files.
  void init_web_context();
  void attach_page_bridge(WebKitWebView* view);
  void attach_frame_reporter(WebKitWebView* view);
  void attach_permission_guard(WebKitWebView* view);
  // Drag-region presses of the page (through the init script's window command) and the pages'
  // shell commands.
  void handle_shell_page_command(const std::shared_ptr<GtkShellWindow>& window, const std::string& command,
                                 const PageJson& args, CommandReply reply);
  void deliver_event_on_main(const std::string& script);
  void quit_loop(int code);
};

}  // namespace corva::platform::gtk
