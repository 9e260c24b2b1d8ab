#pragma once
// The webview shell for tests. It records every window, panel, tray and event operation; tasks
// queued from other threads run when the test pumps them (or inside `run`); the test raises exit
// requests, close requests, second launches and tray clicks, and can make operations fail.
// The main thread is the thread that built it (or the last to call `bind_main_thread`).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/webview_shell.hpp"

namespace corva::platform::sim {

// What a sim window looks like now.
struct SimWindowState {
  WindowConfig config;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  std::string url;
  PhysicalSize inner_size;
  double scale_factor = 1.0;
  std::optional<LogicalPosition> position;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool ignore_cursor_events = false;
  bool resizable = true;
  bool maximizable = true;
  int centered = 0;
  std::vector<std::string> scripts;
  // Panel settings applied through the native panel.
  std::optional<int> level;
  std::optional<std::uint64_t> collection_behavior;
  bool clear_background = false;
  std::optional<bool> opaque;
  std::optional<bool> ignores_mouse_events;
  bool ordered_front = false;
};

struct SimEvent {
  std::string name;
  PageJson payload;
  bool operator==(const SimEvent&) const = default;
};

struct SimTrayState {
  TrayConfig config;
  std::string title;
  std::string tooltip;
};

class SimWebviewShell final : public WebviewShell {
 public:
  SimWebviewShell();
  ~SimWebviewShell() override;

  // WebviewShell.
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
  // Sim pages paint as soon as they exist: the callback runs at once.
  void on_first_paint(std::function<void()> callback) override;
  std::string window_button_layout() const override;

  // Test controls.
  void bind_main_thread();
  // Runs the queued main-thread tasks (also those they queue) on the calling thread, which
  // becomes the main thread. Returns how many ran.
  std::size_t pump();
  std::size_t pending_tasks() const;
  // Builds the configured windows and runs the set-up hook without entering the loop.
  [[nodiscard]] Status start(RunOptions options, const SetupHook& setup);
  // An exit request as the shell raises it (last window closed, quit): true when it passed.
  bool raise_exit_request(int code);
  // A close request on a window: true when the window was destroyed.
  bool raise_close_request(std::string_view label);
  // A second launch; the handler runs on a thread of its own, joined before this returns.
  void raise_second_instance(std::vector<std::string> args, std::string cwd);
  // A click on a tray menu item, on the calling thread.
  void click_tray_item(std::string_view tray_id, std::string_view item_id);
  // A command call of a page; the reply is returned once the handler has replied (pumping).
  [[nodiscard]] std::expected<PageJson, std::string> call_command(CommandCall call);
  // Ends `run` as a termination signal does.
  void raise_termination();
  // SIGTERM and SIGINT end `run` (the executable's smoke form).
  static void end_run_on_termination_signals();

  // Failures: every later operation of that kind fails with the text (nothing: succeeds again).
  void fail_emit(std::optional<std::string> error);
  void fail_emit_of(std::string event, std::optional<std::string> error);
  void fail_create_window(std::string label, std::optional<std::string> error);
  // Window operations by name ("show", "set_focus", "set_size", "native_panel", ...).
  void fail_window_op(std::string label, std::string op, std::optional<std::string> error);
  void fail_decode_png(std::optional<std::string> error);
  void fail_create_tray(std::optional<std::string> error);
  void fail_tray_op(std::string op, std::optional<std::string> error);
  void fail_run_on_main(std::optional<std::string> error);
  // Sets what a window reports (the user resized it, another display).
  void set_window_inner_size(std::string_view label, PhysicalSize size);
  void set_window_scale_factor(std::string_view label, double scale);
  void set_window_minimized(std::string_view label, bool minimized);
  // The desktop's window-button layout (GTK's decoration-layout form).
  void set_window_button_layout(std::string layout);

  // Records.
  std::vector<SimEvent> events() const;
  std::vector<SimEvent> events_named(std::string_view name) const;
  void clear_events();
  // Every applied window, panel, tray and application operation, as "<label>.<op>[(args)]".
  std::vector<std::string> operations() const;
  std::vector<std::string> operations_of(std::string_view label) const;
  void clear_operations();
  [[nodiscard]] std::optional<SimWindowState> window_state(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  [[nodiscard]] std::optional<SimTrayState> tray_state(std::string_view id) const;
  [[nodiscard]] std::optional<ActivationPolicy> activation_policy() const;
  int activations() const;
  struct ExitRecord {
    int code;
    bool passed;
  };
  std::vector<ExitRecord> exit_requests() const;
  [[nodiscard]] std::optional<int> exit_code() const;
  bool restart_requested() const;
  bool has_exit_rule() const;
  bool has_second_instance_handler() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corva::platform::sim
