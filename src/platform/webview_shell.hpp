#pragma once
// The webview application shell: the main loop that carries the windows, their web views, the
// tray and the page events, as the desktop shell uses it.
//
// Threads. The platform form owns one main thread (the thread that calls `run`). Every native
// call happens there. The rules per operation:
// - `run_on_main`, `emit`, `get_window`, `find_tray`, `request_exit`, `request_restart`,
//   `is_main_thread`, `state()` and the managed-state store may be called from any thread and
//   never wait for the main thread.
// - Window and tray *requests* (everything that changes a window or the tray and returns
//   `Status`) may be called from any thread: on the main thread they run at once and report
//   their result; on another thread they are queued to the main thread, in call order and in the
//   same queue as `run_on_main` tasks, and report success (a later failure is only logged by the
//   platform form).
// - Everything marked "main thread only" fails with `NOT_ON_MAIN_THREAD` elsewhere.
// Callbacks the shell hands in (set-up hook, exit rule, menu handler, close handler, command
// handler) run on the main thread, except the second-instance handler (see below).

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace corva::platform {

// JSON values exchanged with the pages keep their keys in the order they were written (typed
// records in declared order; values built as plain nlohmann::json maps convert in sorted order).
using PageJson = nlohmann::ordered_json;

// Every failure of the shell is a plain text, passed on by the callers unchanged.
using Status = std::expected<void, std::string>;
template <class T>
using ShellResult = std::expected<T, std::string>;

inline constexpr std::string_view NOT_ON_MAIN_THREAD = "not on the main thread";

struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalPosition {
  double x = 0.0;  // points, origin at the top left of the main screen
  double y = 0.0;
};

// How a window is built. `url` is an address of the embedded pages, relative to the pages'
// origin ("/", "/?tab=audio", "onboarding.html", "tooltip.html"); the platform form resolves it.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  LogicalSize inner_size{800.0, 600.0};
  bool visible = true;
  bool focused = true;  // takes the keyboard focus when shown
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool center = false;
  bool skip_taskbar = false;
  // The hidden panels (overlay, tooltip) share one web process. A window of its own (settings,
  // onboarding) starts its own, which ends when the window closes: a page joining the panels'
  // process takes twice as long to load.
  bool shares_web_process = false;
};

// The native window that hosts a web view, for the panel settings of the overlay and the
// tooltip. Main thread only (it is handed out only there).
class NativePanel {
 public:
  virtual ~NativePanel() = default;
  // 3 is the floating level (above ordinary windows).
  virtual void set_level(int level) = 0;
  // Bit set: 0x1 every workspace, 0x10 stays put when workspaces switch, 0x100 may show over
  // full-screen windows.
  virtual void set_collection_behavior(std::uint64_t behavior) = 0;
  virtual void set_clear_background() = 0;
  virtual void set_opaque(bool opaque) = 0;
  // True: clicks pass through to what lies below.
  virtual void set_ignores_mouse_events(bool ignores) = 0;
  virtual void order_front() = 0;
  virtual void order_out() = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // Requests (any thread, see the header comment).
  [[nodiscard]] virtual Status show() = 0;
  [[nodiscard]] virtual Status hide() = 0;
  [[nodiscard]] virtual Status unminimize() = 0;
  [[nodiscard]] virtual Status center() = 0;
  [[nodiscard]] virtual Status set_focus() = 0;
  [[nodiscard]] virtual Status set_resizable(bool resizable) = 0;
  [[nodiscard]] virtual Status set_maximizable(bool maximizable) = 0;
  [[nodiscard]] virtual Status set_size(PhysicalSize size) = 0;
  [[nodiscard]] virtual Status set_logical_size(LogicalSize size) = 0;
  [[nodiscard]] virtual Status set_position(LogicalPosition position) = 0;
  [[nodiscard]] virtual Status set_always_on_top(bool on_top) = 0;
  [[nodiscard]] virtual Status set_skip_taskbar(bool skip) = 0;
  [[nodiscard]] virtual Status set_ignore_cursor_events(bool ignore) = 0;
  // Loads another address of the embedded pages (as WindowConfig::url).
  [[nodiscard]] virtual Status navigate(std::string_view url) = 0;
  // Runs a script in the window's page; its result is not reported.
  [[nodiscard]] virtual Status eval(std::string_view script) = 0;

  // Main thread only.
  [[nodiscard]] virtual ShellResult<PhysicalSize> inner_size() const = 0;
  [[nodiscard]] virtual ShellResult<double> scale_factor() const = 0;
  [[nodiscard]] virtual ShellResult<std::shared_ptr<NativePanel>> native_panel() = 0;

  // Called on the main thread when the user (or the system) asks to close the window. Return true
  // to refuse the close (the window stays); false lets the window be destroyed. Without a
  // handler the window is destroyed. Replaces an earlier handler.
  virtual void on_close_requested(std::function<bool()> handler) = 0;
};

// Tray menu.
struct MenuItem {
  enum class Kind { Item, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string label;
  bool enabled = true;
  std::optional<bool> checked;  // a check item when set
  static MenuItem item(std::string id, std::string label) {
    return {Kind::Item, std::move(id), std::move(label), true, std::nullopt};
  }
  static MenuItem separator() { return {Kind::Separator, {}, {}, true, std::nullopt}; }
};

// A decoded image (8-bit RGBA, rows top to bottom).
struct IconImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct TrayConfig {
  std::string id;
  IconImage icon;
  bool icon_as_template = false;  // drawn in the menu bar's own text colour
  std::string tooltip;
  std::vector<MenuItem> menu;
  bool menu_on_left_click = true;
  // Called on the main thread with the clicked item's id.
  std::function<void(std::string_view item_id)> on_menu_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  // Requests (any thread).
  [[nodiscard]] virtual Status set_title(std::string_view title) = 0;
  [[nodiscard]] virtual Status set_tooltip(std::string_view tooltip) = 0;
  [[nodiscard]] virtual Status set_item_enabled(std::string_view item_id, bool enabled) = 0;
  [[nodiscard]] virtual Status set_item_checked(std::string_view item_id, bool checked) = 0;
  [[nodiscard]] virtual Status set_item_label(std::string_view item_id, std::string_view label) = 0;
};

// Shared objects kept by the shell and looked up by type. The first value stored for a type wins.
class ManagedState {
 public:
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(std::type_index(typeid(T)));
    if (found == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

// An exit request of the shell itself (the last window closed, a quit request): the exit rule
// may refuse it. Termination signals are no exit requests: they end `run`.
struct ExitRequest {
  int code = 0;
};

// A command call of a page: the calling window's label, the command's name, its JSON arguments.
struct CommandCall {
  std::string window_label;
  std::string command;
  PageJson args;
};
// Replies to one command call: the JSON value or the error text. Callable once, from any thread.
using CommandReply = std::function<void(std::expected<PageJson, std::string>)>;
using CommandHandler = std::function<void(CommandCall call, CommandReply reply)>;

enum class ActivationPolicy { Regular, Accessory };

struct RunOptions {
  // One running instance per user; a second launch reaches the first's second-instance handler
  // and then ends.
  bool single_instance = true;
  // Windows built (hidden or not, as configured) before the set-up hook runs.
  std::vector<WindowConfig> configured_windows;
};

// GTK's own layout when the desktop sets none: minimise and close at the right.
inline constexpr std::string_view DEFAULT_WINDOW_BUTTON_LAYOUT = "menu:minimize,maximize,close";

class WebviewShell {
 public:
  using SetupHook = std::function<Status(WebviewShell& shell)>;

  virtual ~WebviewShell() = default;

  // Main thread: builds the configured windows, runs `setup` once the loop is ready and serves
  // the loop. Returns the exit code when an exit request passes the exit rule or a restart is
  // requested (the caller then re-executes the program), 0 after a termination signal, and 1
  // when the set-up hook fails.
  virtual int run(RunOptions options, SetupHook setup) = 0;

  virtual bool is_main_thread() const = 0;
  // Runs `task` at once on the main thread; queues it elsewhere. Fails only when the loop has
  // ended.
  [[nodiscard]] virtual Status run_on_main(std::function<void()> task) = 0;
  // Queues `task` for the main loop, also when called on the main thread, to run once the loop has
  // nothing else waiting (at start, the desktop's requests to the tray go first). Fails only when
  // the loop has ended.
  [[nodiscard]] virtual Status run_later_on_main(std::function<void()> task) = 0;

  // Sends a named event with a JSON payload (null for none) to every page.
  [[nodiscard]] virtual Status emit(std::string_view event, const PageJson& payload) = 0;

  // Windows by label.
  virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
  // Main thread only. Fails when a window with that label exists.
  [[nodiscard]] virtual ShellResult<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;

  // Tray. `decode_png` and `create_tray` are main thread only.
  [[nodiscard]] virtual ShellResult<IconImage> decode_png(std::span<const std::uint8_t> png) const = 0;
  [[nodiscard]] virtual ShellResult<std::shared_ptr<Tray>> create_tray(TrayConfig config) = 0;
  virtual std::shared_ptr<Tray> find_tray(std::string_view id) const = 0;

  // Application. Main thread only; no effect on a desktop without these notions.
  virtual void set_activation_policy(ActivationPolicy policy) = 0;
  virtual void activate_app() = 0;

  // Asks the loop to end with `code`; the exit rule decides. Any thread.
  virtual void request_exit(int code) = 0;
  // Ends the loop for a restart; the exit rule is not asked. Any thread.
  virtual void request_restart() = 0;
  // Called on the main thread for every exit request; true lets it pass, false refuses it.
  virtual void set_exit_rule(std::function<bool(const ExitRequest&)> rule) = 0;

  // Called for a second launch with its arguments and working directory, on a thread that is
  // not the main thread.
  virtual void set_second_instance_handler(
      std::function<void(std::vector<std::string> args, std::string cwd)> handler) = 0;

  // The pages' command calls. Set before `run`.
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Runs `callback` once on the main thread when a window's page has first been painted (at once
  // when one has been already). Main thread only.
  virtual void on_first_paint(std::function<void()> callback) = 0;
  // The desktop's arrangement of the window buttons, in GTK's decoration-layout form: the button
  // names before the colon sit at the left, those after it at the right. Main thread only.
  virtual std::string window_button_layout() const { return std::string(DEFAULT_WINDOW_BUTTON_LAYOUT); }

  ManagedState& state() { return state_; }

 private:
  ManagedState state_;
};

}  // namespace corva::platform
