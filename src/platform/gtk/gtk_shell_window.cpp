/*
 * Creates GTK windows that each hold one WebKit view, carries out requests on them and follows
 * their loading, painting and closing. Setters pass through one request method, which runs the
 * operation on the main thread after checking that the window still exists; getters need an
 * immediate answer and refuse other threads. The window and view pointers become null when GTK
 * destroys the window, and the object also leaves the shell's window map then. The panel handle
 * changes the same window through a weak reference and shares its click-through and hidden flags.
 * A finished load leads to the first draw, which in turn reports the first paint to the shell.
 */
#include "platform/gtk/gtk_shell_window.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <cmath>
#include <utility>

#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

// Also the answer when the shell itself has ended, since its windows end with it.
constexpr std::string_view kWindowGone = "the window has been destroyed";

// Whole division drops the remainder: 801 physical pixels at scale 2 give 400. A scale below 1
// counts as 1, which avoids a division by zero.
int to_logical(std::uint32_t physical, int scale) { return static_cast<int>(physical) / std::max(scale, 1); }

// Three layers have to let the desktop through: the window's visual needs an alpha channel, GTK
// must not paint the theme background, and the web view needs a clear colour. The visual can be
// set just before the window is realized, so a realized window keeps the one it has.
void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
      rgba != nullptr && !gtk_widget_get_realized(GTK_WIDGET(window))) {
    gtk_widget_set_visual(GTK_WIDGET(window), rgba);
  }
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
  webkit_web_view_set_background_color(view, &clear);
}

// Distance in logical pixels between a Wayland panel and the bottom edge of the output.
constexpr int kPanelBottomMargin = 48;

// On Wayland a raised panel is a layer surface on the overlay layer that takes no keyboard input,
// at the bottom centre of the output (Wayland gives no global cursor position to follow). Where
// the compositor has no layer shell, the panel stays hidden: an ordinary window there would take
// the focus from the application that receives the text. False when the panel must stay hidden.
bool make_wayland_panel(GtkWindow* w) {
  // Other display systems need no layer surface; the keep-above and focus hints in set_level do
  // the work there.
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(w)))) return true;
  // Raising the level again finds the window already converted and succeeds without a second
  // set-up.
  if (gtk_layer_is_layer_window(w)) return true;
  if (!gtk_layer_is_supported()) {
    static bool logged = false;
    // The exchange lets the first call log and silences later ones, for the whole process and not
    // per window.
    if (!std::exchange(logged, true))
      util::log::warn(kLogTarget,
                      "This Wayland compositor has no layer shell: the panels stay hidden so that they never take "
                      "the keyboard focus; the tray shows the dictation state");
    return false;
  }
  // A window has to become a layer surface before it is realized. One that is already realized
  // cannot be converted, so its panel stays hidden.
  if (gtk_widget_get_realized(GTK_WIDGET(w))) return false;
  gtk_layer_init_for_window(w);
  gtk_layer_set_namespace(w, "corvane-panel");
  gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  // Anchored to the bottom edge alone, the surface is centred horizontally by the compositor.
  gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
  gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_BOTTOM, kPanelBottomMargin);
  // With -1 the surface reserves no space and is not moved aside for bars that do, so the margin
  // counts from the edge of the output itself.
  gtk_layer_set_exclusive_zone(w, -1);
  return true;
}

// The shell's panel settings on a GTK window: keep-above for a raised level, sticky for every
// workspace, click-through as an empty input shape; a panel never takes the keyboard focus.
class GtkNativePanel final : public NativePanel {
 public:
  // The handle holds the window weakly and may outlive it; its calls then do nothing.
  explicit GtkNativePanel(std::weak_ptr<GtkShellWindow> window) : window_(std::move(window)) {}

  void set_level(int level) override {
    with_window([level](GtkShellWindow& self, GtkWindow* w) {
      gtk_window_set_keep_above(w, level > 0);
      if (level > 0) {
        // This has to happen before the window is first shown, because showing realizes it. The
        // result is kept in the window, where show and order_front both consult it.
        self.panel_hidden = !make_wayland_panel(w);
        gtk_window_set_accept_focus(w, FALSE);
        gtk_window_set_focus_on_map(w, FALSE);
        gtk_window_set_skip_taskbar_hint(w, TRUE);
        gtk_window_set_skip_pager_hint(w, TRUE);
      }
    });
  }
  void set_collection_behavior(std::uint64_t behavior) override {
    with_window([behavior](GtkShellWindow&, GtkWindow* w) {
      // Just the lowest bit is read: 0x1 and 0x101 both make the window sticky, 0x100 does not.
      // Clearing the bit takes the window off the other workspaces again.
      if ((behavior & 0x1) != 0)
        gtk_window_stick(w);
      else
        gtk_window_unstick(w);
    });
  }
  void set_clear_background() override {
    with_window([](GtkShellWindow& self, GtkWindow* w) { make_transparent(w, self.web_view()); });
  }
  void set_opaque(bool opaque) override {
    // There is no way back from here: a call with true leaves a transparent window as it is.
    if (!opaque) set_clear_background();
  }
  void set_ignores_mouse_events(bool ignores) override {
    with_window([ignores](GtkShellWindow& self, GtkWindow*) {
      self.ignores_input = ignores;
      self.apply_input_shape();
    });
  }
  void order_front() override {
    with_window([](GtkShellWindow& self, GtkWindow* w) {
      if (self.panel_hidden) return;
      gtk_widget_show(GTK_WIDGET(w));
      // Shows and raises without gtk_window_present, which would ask for the focus. The native
      // window exists once the widget is realized, hence the check.
      if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_raise(native);
    });
  }
  void order_out() override {
    with_window([](GtkShellWindow&, GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }

 private:
  template <class Fn>
  void with_window(Fn fn) {
    // The lock keeps the window object alive during the call, and the second check covers an
    // object whose GTK window is already destroyed.
    auto window = window_.lock();
    if (window && window->gtk_window() != nullptr) fn(*window, window->gtk_window());
  }
  std::weak_ptr<GtkShellWindow> window_;
};

}  // namespace

std::shared_ptr<GtkShellWindow> GtkShellWindow::build(const std::shared_ptr<GtkWebviewShell::Impl>& shell,
                                                      const WindowConfig& config) {
  std::shared_ptr<GtkShellWindow> self(new GtkShellWindow(shell, config.label));
  self->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // The application's window: the desktop matches it to the desktop entry by the application id
  // (on X11 also by its window class).
  if (shell->application != nullptr) gtk_window_set_application(self->window_, shell->application);
  // Each window gets a content manager and settings of its own, so what is attached to one page
  // does not appear in another.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  // The Audio tab's level meter captures the microphone; the permission guard grants it to our
  // own pages only.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Related to a panel's view: the panels share its web process.
  self->shares_web_process_ = config.shares_web_process;
  // A related view takes its web context from the view it is related to: WebKit refuses both.
  WebKitWebView* related = config.shares_web_process ? shell->shared_process_view() : nullptr;
  // These properties can be given just at construction, so the view is made with g_object_new and
  // the name of one of the two is chosen first. Without a view to relate to, a window meant to
  // share the process starts on the shell's web context.
  const char* origin = related != nullptr ? "related-view" : "web-context";
  const gpointer origin_value = related != nullptr ? static_cast<gpointer>(related) : shell->web_context;
  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, origin, origin_value, "user-content-manager",
                                             content, "settings", settings, nullptr));
  // The view holds its own references to both objects, so the ones from their creation are
  // dropped.
  g_object_unref(settings);
  g_object_unref(content);

  GtkWindow* w = self->window_;
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_deletable(w, config.closable);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_keep_below(w, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_focus_on_map(w, config.focused);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  const int width = static_cast<int>(std::lround(config.inner_size.width));
  const int height = static_cast<int>(std::lround(config.inner_size.height));
  gtk_window_set_default_size(w, width, height);
  // GTK sizes a window that is not resizable by what its content asks for and not by the default
  // size, so the view has to ask for the size.
  if (!config.resizable) gtk_widget_set_size_request(GTK_WIDGET(self->view_), width, height);
  // Done while the window is still unrealized, as the visual could not be changed later.
  if (config.transparent) make_transparent(w, self->view_);

  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(self->view_));
  gtk_widget_show(GTK_WIDGET(self->view_));
  g_signal_connect(w, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), self.get());
  g_signal_connect(w, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), self.get());
  g_signal_connect(w, "realize", G_CALLBACK(&GtkShellWindow::on_realize), self.get());
  // A reference of its own lets the destructor disconnect from the screen even when the GTK window
  // is long gone.
  self->screen_ = GDK_SCREEN(g_object_ref(gtk_widget_get_screen(GTK_WIDGET(w))));
  g_signal_connect(self->screen_, "composited-changed", G_CALLBACK(&GtkShellWindow::on_composited_changed), self.get());

  g_signal_connect(self->view_, "load-changed", G_CALLBACK(&GtkShellWindow::on_load_changed), self.get());
  // Bridge, frame reporter, permission guard and load handler are in place before the load starts,
  // so the page meets them from its beginning. Showing the window comes last, with its properties
  // already set.
  shell->attach_page_bridge(self->view_);
  shell->attach_frame_reporter(self->view_);
  shell->attach_permission_guard(self->view_);
  self->load_watch_.load(self->view_, shell->page_uri(config.url));
  if (config.visible) gtk_widget_show(GTK_WIDGET(w));
  return self;
}

// The handlers are disconnected before the window is destroyed. Otherwise on_destroy would run on
// this half-ended object and call shared_from_this, which throws once no shared owner is left.
// After a close by the user the window pointer is already null, and just the screen remains to be
// released.
GtkShellWindow::~GtkShellWindow() {
  if (screen_ != nullptr) {
    g_signal_handlers_disconnect_by_data(screen_, this);
    g_object_unref(screen_);
  }
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// On the main thread the operation's own status comes back. From another thread the status tells
// of the queueing, and a later failure is logged under the window's label. Both paths check the
// window pointer on the main thread right before the operation, so operations may use it without a
// check of their own.
Status GtkShellWindow::request(std::function<Status(GtkShellWindow&)> op) {
  auto shell = shell_.lock();
  if (!shell) return std::unexpected(std::string(kWindowGone));
  if (shell->on_main()) {
    if (window_ == nullptr) return std::unexpected(std::string(kWindowGone));
    return op(*this);
  }
  std::weak_ptr<GtkShellWindow> weak = weak_from_this();
  return shell->shell->run_on_main([weak, op = std::move(op), label = label_] {
    auto self = weak.lock();
    if (!self || self->window_ == nullptr) return;
    if (auto status = op(*self); !status)
      util::log::warn(kLogTarget, "Window {} request failed: {}", label, status.error());
  });
}

Status GtkShellWindow::show() {
  return request([](GtkShellWindow& self) -> Status {
    // A panel that must stay hidden reports success without being shown, so callers need no
    // special case for such compositors.
    if (self.panel_hidden) return {};
    gtk_widget_show(GTK_WIDGET(self.window_));
    return {};
  });
}

Status GtkShellWindow::hide() {
  return request([](GtkShellWindow& self) -> Status {
    gtk_widget_hide(GTK_WIDGET(self.window_));
    return {};
  });
}

Status GtkShellWindow::unminimize() {
  return request([](GtkShellWindow& self) -> Status {
    gtk_window_deiconify(self.window_);
    return {};
  });
}

void GtkShellWindow::minimize() {
  // Acts directly and not through request, so it belongs on the main thread.
  if (window_ != nullptr) gtk_window_iconify(window_);
}

Status GtkShellWindow::center() {
  return request([](GtkShellWindow& self) -> Status {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(self.window_));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // The primary monitor can be missing, as on Wayland; the first monitor then takes its place.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::unexpected(std::string("no monitor to centre on"));
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(self.window_, &width, &height);
    // Centres in the work area, which leaves out desktop bars. With an area of 1920 x 1050 at (0,
    // 30) and a window of 800 x 600, the position is (560, 255).
    gtk_window_move(self.window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
  });
}

Status GtkShellWindow::set_focus() {
  return request([](GtkShellWindow& self) -> Status {
    // Present also shows a hidden window and restores a minimized one, besides raising it and
    // asking for the focus.
    gtk_window_present(self.window_);
    return {};
  });
}

Status GtkShellWindow::set_resizable(bool resizable) {
  return request([resizable](GtkShellWindow& self) -> Status {
    gtk_window_set_resizable(self.window_, resizable);
    return {};
  });
}

// GTK has no maximizable switch of its own; the undecorated windows offer no maximize button.
Status GtkShellWindow::set_maximizable(bool) {
  // Goes through request all the same, so that a destroyed window still answers with an error on
  // the main thread.
  return request([](GtkShellWindow&) -> Status { return {}; });
}

Status GtkShellWindow::set_size(PhysicalSize size) {
  return request([size](GtkShellWindow& self) -> Status {
    // GTK counts in logical pixels, so the physical size is divided by the window's scale: 1600 x
    // 1200 at scale 2 becomes 800 x 600.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(self.window_));
    const int width = to_logical(size.width, scale);
    const int height = to_logical(size.height, scale);
    // A fixed-size window follows its content's size request. For a resizable one the request is
    // left alone, as it would act as a minimum and stop the user from making the window smaller.
    if (!gtk_window_get_resizable(self.window_)) gtk_widget_set_size_request(GTK_WIDGET(self.view_), width, height);
    gtk_window_resize(self.window_, width, height);
    return {};
  });
}

Status GtkShellWindow::set_logical_size(LogicalSize size) {
  return request([size](GtkShellWindow& self) -> Status {
    // Logical sizes are GTK's own unit, so they are just rounded to whole pixels, without the
    // scale that set_size applies.
    const int width = static_cast<int>(std::lround(size.width));
    const int height = static_cast<int>(std::lround(size.height));
    if (!gtk_window_get_resizable(self.window_)) gtk_widget_set_size_request(GTK_WIDGET(self.view_), width, height);
    gtk_window_resize(self.window_, width, height);
    return {};
  });
}

Status GtkShellWindow::set_position(LogicalPosition position) {
  return request([position](GtkShellWindow& self) -> Status {
    // Has an effect where clients may place their windows, as on X11; Wayland does not let them.
    gtk_window_move(self.window_, static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)));
    return {};
  });
}

Status GtkShellWindow::set_always_on_top(bool on_top) {
  return request([on_top](GtkShellWindow& self) -> Status {
    // The same hint that the panel's set_level changes, so whichever call comes last decides.
    gtk_window_set_keep_above(self.window_, on_top);
    return {};
  });
}

Status GtkShellWindow::set_skip_taskbar(bool skip) {
  return request([skip](GtkShellWindow& self) -> Status {
    gtk_window_set_skip_taskbar_hint(self.window_, skip);
    gtk_window_set_skip_pager_hint(self.window_, skip);
    return {};
  });
}

Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return request([ignore](GtkShellWindow& self) -> Status {
    // The flag is shared with the panel's set_ignores_mouse_events. It is stored as well as
    // applied because on_realize needs it again.
    self.ignores_input = ignore;
    self.apply_input_shape();
    return {};
  });
}

// An empty region lets every click fall through to what lies below, while a null region removes
// the shape and the whole window takes input again. The two are opposites, so an empty region must
// not be replaced by null.
void GtkShellWindow::apply_input_shape() {
  if (window_ == nullptr) return;
  if (ignores_input) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nothing);
    cairo_region_destroy(nothing);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
}

Status GtkShellWindow::navigate(std::string_view url) {
  return request([url = std::string(url)](GtkShellWindow& self) -> Status {
    auto shell = self.shell_.lock();
    if (!shell) return std::unexpected(std::string(kWindowGone));
    // Loads go through the load watch, here as in build, so that it knows of the navigation that
    // on_load_changed later reports as begun.
    self.load_watch_.load(self.view_, shell->page_uri(url));
    return {};
  });
}

Status GtkShellWindow::eval(std::string_view script) {
  return request([script = std::string(script)](GtkShellWindow& self) -> Status {
    // No completion callback is given: a success here means that the script was handed over, and
    // neither its result nor a script error comes back.
    webkit_web_view_evaluate_javascript(self.view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

ShellResult<PhysicalSize> GtkShellWindow::inner_size() const {
  auto shell = shell_.lock();
  // A queued task could not return a value to the caller, so other threads get an error.
  if (!shell || !shell->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  if (window_ == nullptr) return std::unexpected(std::string(kWindowGone));
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // The reverse of set_size: a logical 800 x 600 at scale 2 is reported as 1600 x 1200.
  return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

ShellResult<double> GtkShellWindow::scale_factor() const {
  auto shell = shell_.lock();
  if (!shell || !shell->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  if (window_ == nullptr) return std::unexpected(std::string(kWindowGone));
  // GTK 3 knows whole scale factors, so the value is 1.0, 2.0 and so on, even on a desktop with
  // fractional scaling.
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

ShellResult<std::shared_ptr<NativePanel>> GtkShellWindow::native_panel() {
  auto shell = shell_.lock();
  if (!shell || !shell->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  if (window_ == nullptr) return std::unexpected(std::string(kWindowGone));
  // Every call makes a new handle. Nothing is lost by that, as the panel's state lives in the
  // window.
  return std::make_shared<GtkNativePanel>(weak_from_this());
}

// The handler answers true to keep the window open. A new one replaces the one before. From
// another thread it is moved over to the main thread, where the close paths read it.
void GtkShellWindow::on_close_requested(std::function<bool()> handler) {
  auto shell = shell_.lock();
  if (shell && !shell->on_main()) {
    // After the loop has ended the window closes with it: no handler is needed.
    (void)shell->shell->run_on_main([weak = weak_from_this(), handler = std::move(handler)]() mutable {
      if (auto self = weak.lock()) self->close_handler_ = std::move(handler);
    });
    return;
  }
  close_handler_ = std::move(handler);
}

void GtkShellWindow::request_close() {
  if (window_ == nullptr) return;
  // Destroying a widget does not emit "delete-event", so the handler is asked here, and on_delete
  // does not ask it a second time.
  if (close_handler_ && close_handler_()) return;
  gtk_widget_destroy(GTK_WIDGET(window_));
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // TRUE stops GTK from closing the window. FALSE, also the answer without a handler, lets GTK
  // destroy it, which leads to on_destroy.
  return self->close_handler_ && self->close_handler_() ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // The map may hold the last shared reference. This one keeps the object alive through the erase,
  // and it is dropped after the inner block has released the mutex, so the destructor does not run
  // under the lock.
  auto keep = self->shared_from_this();
  self->load_watch_.stop();
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (auto shell = self->shell_.lock()) {
    std::lock_guard lock(shell->mutex);
    auto found = shell->windows.find(self->label_);
    // Compares the object too, since another window may have been entered under the same label;
    // that entry must stay.
    if (found != shell->windows.end() && found->second.get() == self) shell->windows.erase(found);
  }
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->load_watch_.began();
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  util::log::info(kLogTarget, "Page loaded in window {}: {}", self->label(), uri != nullptr ? uri : "");
  // A second load that finishes before the first is drawn finds the handler connected and adds no
  // other. Otherwise the first handler's id would be lost and it could not be disconnected.
  if (self->paint_handler_ == 0)
    self->paint_handler_ = g_signal_connect_after(view, "draw", G_CALLBACK(&GtkShellWindow::on_view_drawn), self);
}

// The first draw of a loaded page: the shell's first paint.
gboolean GtkShellWindow::on_view_drawn(GtkWidget* view, cairo_t*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Disconnecting makes this run once per connection, and resetting the id lets the next finished
  // load connect again. The shell can therefore be notified more than once, by later loads or by
  // other windows.
  g_signal_handler_disconnect(view, self->paint_handler_);
  self->paint_handler_ = 0;
  util::log::info(kLogTarget, "Page painted in window {}", self->label());
  if (auto shell = self->shell_.lock()) {
    // After this draw has ended.
    std::weak_ptr<GtkWebviewShell::Impl> weak = shell;
    // The idle callback takes a plain pointer, so the weak reference travels in a heap copy that
    // the callback deletes. It runs once, and does nothing but that clean-up if the shell has
    // ended meanwhile.
    g_idle_add(
        [](gpointer target) -> gboolean {
          auto* held = static_cast<std::weak_ptr<GtkWebviewShell::Impl>*>(target);
          if (auto impl = held->lock()) impl->notify_first_paint();
          delete held;
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<GtkWebviewShell::Impl>(weak));
  }
  // FALSE lets the drawing go on to any further handlers.
  return FALSE;
}

void GtkShellWindow::on_realize(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // The input shape belongs to the native window, which exists from this point on. Applying it
  // again here carries over a flag set earlier and covers a window that is realized anew.
  self->apply_input_shape();
  self->apply_frame_shape();
}

}  // namespace corva::platform::gtk
