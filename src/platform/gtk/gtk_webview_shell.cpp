/*
 * Runs the GTK application behind the web-view windows and trays, and moves work from other
 * threads onto its main loop. Creating the shell opens the display and sets up the web context;
 * run then starts the loop, whose first command line queues the set-up hook, after which the
 * configured windows are queued. Later command lines come from second launches and go to their
 * handler on a thread of its own. Windows, trays and several handlers sit in a shared Impl behind
 * one mutex, while queued tasks mostly hold it weakly so that they do nothing once it is gone.
 * Exit, restart and termination signals meet in quit_loop, and its code becomes the result of run.
 */
#include "platform/gtk/gtk_webview_shell.hpp"

#include <csignal>
#include <utility>

#include <glib-unix.h>

#include "platform/display_scale.hpp"
#include "platform/gtk/gtk_shell_impl.hpp"
#include "platform/gtk/gtk_shell_tray.hpp"
#include "platform/gtk/gtk_shell_window.hpp"
#include "platform/gtk/gtk_ui_process.hpp"
#include "platform/gtk/instance_handover.hpp"
#include "util/log.hpp"

namespace corva::platform::gtk {
namespace {

constexpr std::string_view kLoopEnded = "the main loop has ended";

using Task = std::function<void()>;

// Removing the source after one call makes the task run once; the removal also triggers drop_task,
// which frees it.
gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<Task*>(data); }

// The source owns the heap copy of the task, so drop_task frees it even when the source is
// destroyed without having run. Attaching takes the context's own reference, which is why the
// local one is released at the end.
void attach_task(Task task, gint priority) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, priority);
  g_source_set_callback(source, run_task, new Task(std::move(task)), drop_task);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

// GLib calls this from the main loop and not inside the signal itself, so it may quit the
// application directly. The source stays installed because run removes it by its id afterwards;
// removing it here would leave that id stale.
gboolean on_termination_signal(gpointer data) {
  static_cast<GtkWebviewShell::Impl*>(data)->quit_loop(0);
  return G_SOURCE_CONTINUE;
}

// The hold is never released, so the loop goes on with no window open, as when only the tray is
// left, until quit_loop ends it.
void on_startup(GApplication* application, gpointer) { g_application_hold(application); }

// The scale GTK applies between the X server's device pixels and the windows' logical pixels
// (one for the whole screen on X11), for the readers of device-pixel positions.
void publish_display_scale(GdkScreen* screen, gpointer) {
  GdkDisplay* display = gdk_screen_get_display(screen);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // A display may have no primary monitor; the first one then stands in. With no monitor at all
  // the last published scale stays.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) set_display_scale(gdk_monitor_get_scale_factor(monitor));
}

// Publishes the scale once now, since the signal only reports later changes.
void follow_display_scale() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  publish_display_scale(screen, nullptr);
  g_signal_connect(screen, "monitors-changed", G_CALLBACK(publish_display_scale), nullptr);
}

void create_configured_windows(GtkWebviewShell::Impl& impl) {
  for (const auto& config : impl.run_options.configured_windows) {
    // A window that fails is logged and skipped, so the others are still created.
    if (auto window = impl.shell->create_window(config); !window) {
      util::log::error(kLogTarget, "Failed to create the configured window {}: {}", config.label, window.error());
    }
  }
}

// The configured windows (hidden panels) come once the loop has nothing else waiting: their web
// views start the web processes, which the tray need not wait for.
void run_setup(GtkWebviewShell::Impl& impl) {
  if (impl.setup) {
    if (auto status = impl.setup(*impl.shell); !status) {
      util::log::error(kLogTarget, "Set-up failed: {}", status.error());
      // A failed set-up ends the loop with exit code 1, and the configured windows are never
      // queued.
      impl.quit_loop(1);
      return;
    }
  }
  std::weak_ptr<GtkWebviewShell::Impl> weak = impl.weak_from_this();
  (void)impl.shell->run_later_on_main([weak] {
    if (auto alive = weak.lock()) create_configured_windows(*alive);
  });
}

// The first command line is this process's own start; later ones are second launches.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto& impl = *static_cast<GtkWebviewShell::Impl*>(data);
  if (!impl.setup_done) {
    // Also read by run after the loop: still false there means that this process never handled a
    // command line itself.
    impl.setup_done = true;
    // Once the loop runs.
    g_idle_add(
        [](gpointer data) -> gboolean {
          run_setup(*static_cast<GtkWebviewShell::Impl*>(data));
          return G_SOURCE_REMOVE;
        },
        &impl);
    // The value returned here becomes the exit status of the process that was launched, for the
    // first start and for second launches alike.
    return 0;
  }
  std::vector<std::string> args;
  gchar** argv = g_application_command_line_get_arguments(command_line, nullptr);
  for (gchar** arg = argv; arg != nullptr && *arg != nullptr; ++arg) args.emplace_back(*arg);
  // The argument array belongs to the caller, so it is freed once its strings are copied. The
  // working directory belongs to the command line object and may be null, hence the copy with a
  // fallback below.
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  std::function<void(std::vector<std::string>, std::string)> handler;
  {
    std::lock_guard lock(impl.mutex);
    // Copied so that the handler is called without the mutex and can be replaced meanwhile.
    handler = impl.second_instance_handler;
  }
  util::log::info(kLogTarget, "Second launch received ({} arguments)", args.size());
  if (handler) {
    // A slow handler on its own thread neither blocks the loop nor delays the answer to the second
    // launch. The handler therefore runs off the main thread and has to go through run_on_main for
    // GTK work.
    std::thread([handler, args = std::move(args), cwd = std::string(cwd != nullptr ? cwd : "")]() mutable {
      handler(std::move(args), std::move(cwd));
    }).detach();
  }
  return 0;
}

}  // namespace

std::string GtkWebviewShell::Impl::page_uri(std::string_view relative) const {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return options.scheme + "://" + options.host + "/" + std::string(relative);
}

bool GtkWebviewShell::Impl::is_own_page(std::string_view uri) const {
  if (uri.empty()) return false;
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool own = scheme != nullptr && options.scheme == scheme && host != nullptr && options.host == host &&
                   g_uri_get_userinfo(parsed) == nullptr && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return own;
}

// The shared pointer keeps the window alive after the lock is released; a view that belongs to no
// listed window gives null.
std::shared_ptr<GtkShellWindow> GtkWebviewShell::Impl::window_of_view(WebKitWebView* view) const {
  std::lock_guard lock(mutex);
  for (const auto& [label, window] : windows) {
    if (window->web_view() == view) return window;
  }
  return nullptr;
}

// Takes the first match in label order and skips windows whose view is already gone. The pointer
// is borrowed from that window.
WebKitWebView* GtkWebviewShell::Impl::shared_process_view() const {
  std::lock_guard lock(mutex);
  for (const auto& [label, window] : windows) {
    if (window->shares_web_process() && window->web_view() != nullptr) return window->web_view();
  }
  return nullptr;
}

void GtkWebviewShell::Impl::notify_first_paint() {
  if (first_paint_seen) return;
  first_paint_seen = true;
  util::log::info(kLogTarget, "A window's page has painted for the first time");
  // The flag is set and the list moved out before any callback runs, so a callback that registers
  // another has it called at once by on_first_paint instead of changing the list being walked.
  auto callbacks = std::move(first_paint_callbacks);
  for (auto& callback : callbacks) callback();
}

// Before run has made the application this only records the code.
void GtkWebviewShell::Impl::quit_loop(int code) {
  exit_code = code;
  if (application != nullptr) g_application_quit(G_APPLICATION(application));
}

Status open_display() {
  if (!open_ui_process_display()) return std::unexpected(std::string(NO_GRAPHICAL_SESSION));
  return {};
}

std::expected<std::unique_ptr<GtkWebviewShell>, std::string> GtkWebviewShell::create(GtkShellOptions options) {
  // The display must be open before the constructor runs, because that sets up the web context and
  // reads the default screen.
  if (auto display = open_display(); !display) return std::unexpected(display.error());
  return std::unique_ptr<GtkWebviewShell>(new GtkWebviewShell(std::move(options)));
}

GtkWebviewShell::GtkWebviewShell(GtkShellOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  impl_->shell = this;
  impl_->main_thread = std::this_thread::get_id();
  impl_->init_web_context();
  follow_display_scale();
  // The default icon list serves every window that sets none of its own.
  GList* icons = nullptr;
  for (const auto png : impl_->options.window_icon_pngs) {
    auto icon = decode_png_image(png);
    if (!icon) continue;
    if (GdkPixbuf* pixbuf = new_pixbuf(*icon)) icons = g_list_append(icons, pixbuf);
  }
  if (icons != nullptr) {
    // GTK takes its own references to the icons, so the list and its pixbufs are released right
    // after.
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
}

GtkWebviewShell::~GtkWebviewShell() {
  // Set first, so that tasks posted during the teardown are refused instead of queued for a loop
  // that no longer runs.
  impl_->loop_ended = true;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<GtkShellTray>, std::less<>> trays;
  {
    std::lock_guard lock(impl_->mutex);
    // Swapping the maps out lets the windows and trays be destroyed with the mutex free, and
    // before the application and web context are released.
    windows.swap(impl_->windows);
    trays.swap(impl_->trays);
  }
  windows.clear();
  trays.clear();
  if (impl_->application != nullptr) g_object_unref(impl_->application);
  if (impl_->web_context != nullptr) g_object_unref(impl_->web_context);
}

int GtkWebviewShell::run(RunOptions options, SetupHook setup) {
  impl_->run_options = std::move(options);
  impl_->setup = std::move(setup);
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  // Without single instance the process does not look for a running one, so each launch becomes
  // its own first instance.
  if (!impl_->run_options.single_instance) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  impl_->application = gtk_application_new(impl_->options.application_id.c_str(), flags);
  g_signal_connect(impl_->application, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(impl_->application, "command-line", G_CALLBACK(on_command_line), impl_.get());
  const guint term = g_unix_signal_add(SIGTERM, on_termination_signal, impl_.get());
  const guint interrupt = g_unix_signal_add(SIGINT, on_termination_signal, impl_.get());

  const int status = run_with_process_arguments(G_APPLICATION(impl_->application));
  g_source_remove(term);
  g_source_remove(interrupt);
  impl_->loop_ended = true;
  // A second launch hands its command line to the first instance and ends with its answer.
  if (!impl_->setup_done) return status;
  // The loop's own status is not used here, since the first command line is answered with 0 before
  // set-up has even run; quit_loop holds the real outcome.
  return impl_->exit_code;
}

bool GtkWebviewShell::is_main_thread() const { return impl_->on_main(); }

// On the main thread the task has finished when this returns; from elsewhere success only means
// that it was queued.
Status GtkWebviewShell::run_on_main(std::function<void()> task) {
  if (impl_->loop_ended) return std::unexpected(std::string(kLoopEnded));
  if (impl_->on_main()) {
    task();
    return {};
  }
  // Always queued from other threads (never run there, even when the loop is idle).
  attach_task(std::move(task), G_PRIORITY_DEFAULT);
  return {};
}

// Queues even on the main thread, at a priority below that of run_on_main, so tasks posted there
// that are already waiting go first.
Status GtkWebviewShell::run_later_on_main(std::function<void()> task) {
  if (impl_->loop_ended) return std::unexpected(std::string(kLoopEnded));
  attach_task(std::move(task), G_PRIORITY_DEFAULT_IDLE);
  return {};
}

Status GtkWebviewShell::emit(std::string_view event, const PageJson& payload) {
  const auto text = [](const PageJson& value) {
    // Compact output on one line; invalid UTF-8 is replaced, where the default handling would
    // throw.
    return value.dump(-1, ' ', false, PageJson::error_handler_t::replace);
  };
  // Event "tick" with payload 3 ends in receiveEvent("tick", 3); and the && guard makes the script
  // do nothing in a page without the bridge. The text is built before queueing, so the payload
  // need not outlive the call.
  std::string script = "window.__CORVA_IPC__ && window.__CORVA_IPC__.receiveEvent(" +
                       text(PageJson(std::string(event))) + ", " + text(payload) + ");";
  std::weak_ptr<Impl> weak = impl_;
  return run_on_main([weak, script = std::move(script)] {
    if (auto impl = weak.lock()) impl->deliver_event_on_main(script);
  });
}

std::shared_ptr<Window> GtkWebviewShell::get_window(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->windows.find(label);
  return found == impl_->windows.end() ? nullptr : found->second;
}

ShellResult<std::shared_ptr<Window>> GtkWebviewShell::create_window(const WindowConfig& config) {
  if (!impl_->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->windows.contains(config.label)) {
      return std::unexpected("a window with the label `" + config.label + "` already exists");
    }
  }
  // Built with the mutex free; the main-thread check above keeps another thread from adding the
  // same label in between.
  auto window = GtkShellWindow::build(impl_, config);
  std::lock_guard lock(impl_->mutex);
  impl_->windows.emplace(config.label, window);
  return std::shared_ptr<Window>(window);
}

// This and activate_app do nothing here, so callers need no platform check.
void GtkWebviewShell::set_activation_policy(ActivationPolicy) {}

void GtkWebviewShell::activate_app() {}

void GtkWebviewShell::request_exit(int code) {
  std::weak_ptr<Impl> weak = impl_;
  // An ended loop has already quit.
  (void)run_on_main([weak, code] {
    auto impl = weak.lock();
    if (!impl) return;
    // The rule is asked on the main thread and refuses by returning false; without a rule the exit
    // goes ahead.
    if (impl->exit_rule && !impl->exit_rule(ExitRequest{code})) {
      util::log::info(kLogTarget, "Exit request refused");
      return;
    }
    impl->quit_loop(code);
  });
}

void GtkWebviewShell::request_restart() {
  std::weak_ptr<Impl> weak = impl_;
  // Set before the quit, so the caller sees it as soon as run returns. Unlike request_exit, a
  // restart does not ask the exit rule.
  restart_requested_ = true;
  // An ended loop has already quit.
  (void)run_on_main([weak] {
    if (auto impl = weak.lock()) impl->quit_loop(0);
  });
}

bool GtkWebviewShell::restart_requested() const { return restart_requested_; }

void GtkWebviewShell::set_exit_rule(std::function<bool(const ExitRequest&)> rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->exit_rule = std::move(rule);
}

void GtkWebviewShell::set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->second_instance_handler = std::move(handler);
}

void GtkWebviewShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->command_handler = std::move(handler);
}

void GtkWebviewShell::on_first_paint(std::function<void()> callback) {
  if (!callback) return;
  // After the first paint the callback runs at once, since notify_first_paint does its work only
  // one time.
  if (impl_->first_paint_seen) return callback();
  impl_->first_paint_callbacks.push_back(std::move(callback));
}

ShellResult<std::shared_ptr<Tray>> GtkWebviewShell::create_tray(TrayConfig config) {
  if (!impl_->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  auto tray = GtkShellTray::build(impl_, std::move(config));
  if (!tray) return std::unexpected(tray.error());
  std::lock_guard lock(impl_->mutex);
  // A tray with an id already in use replaces the earlier entry, whereas create_window refuses a
  // duplicate label.
  impl_->trays[(*tray)->id()] = *tray;
  return std::shared_ptr<Tray>(*tray);
}

std::shared_ptr<Tray> GtkWebviewShell::find_tray(std::string_view id) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->trays.find(id);
  return found == impl_->trays.end() ? nullptr : found->second;
}

ShellResult<IconImage> GtkWebviewShell::decode_png(std::span<const std::uint8_t> png) const {
  if (!impl_->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  return decode_png_image(png);
}

}  // namespace corva::platform::gtk
