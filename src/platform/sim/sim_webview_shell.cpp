/*
 * Simulates the webview shell in memory: windows and trays are records in maps, and requests
 * change those records and append to an operations log that tests read back. The shared state sits
 * in one Impl behind one mutex; window, tray and panel handles reach it through weak pointers and
 * find their record by label or id. Requests made on the main thread run at once, those from other
 * threads become tasks for run() or pump(). Handlers set by the program are copied out under the
 * lock and called after it is released, so they can use the shell.
 */
#include "platform/sim/sim_webview_shell.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <utility>

#include <fmt/format.h>

namespace corva::platform::sim {
namespace {

// One flag for the whole process, because a signal handler gets no object to work on. The handler
// can't lock or notify either, so run() has to poll the flag.
std::atomic<bool> g_termination_signal{false};

extern "C" void on_termination_signal(int) { g_termination_signal.store(true); }

std::string bool_text(bool value) { return value ? "true" : "false"; }

// The prefix keeps a tray and a window of the same name apart in the log: `tray:main.create`
// against `main.create(...)`.
std::string tray_label(std::string_view id) { return fmt::format("tray:{}", id); }

}  // namespace

// The state behind the shell and its handles. It must be owned by a shared_ptr, since requests
// call shared_from_this() to keep it alive while they are queued.
struct SimWebviewShell::Impl : std::enable_shared_from_this<Impl> {
  // The record owns the handle and the handle points back weakly, so they form no cycle. Erasing
  // the record closes the window; requests through a handle still held then find no window.
  struct WindowRecord {
    SimWindowState state;
    std::function<bool()> close_handler;
    std::shared_ptr<Window> handle;
  };
  struct TrayRecord {
    SimTrayState state;
    std::shared_ptr<Tray> handle;
  };

  // Guards the fields below. It is not recursive, so on_main(), queue() and the request functions
  // must be entered without it, while window_failure() expects it to be held.
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::thread::id main_thread = std::this_thread::get_id();
  std::deque<std::function<void()>> tasks;
  bool loop_ended = false;
  std::string window_button_layout{DEFAULT_WINDOW_BUTTON_LAYOUT};
  bool terminated = false;

  std::map<std::string, WindowRecord, std::less<>> windows;
  std::map<std::string, TrayRecord, std::less<>> trays;
  std::vector<SimEvent> events;
  std::vector<std::string> operations;

  // Scripted failures: a present message makes the matching call fail until it is taken away.
  // emit_failure hits all events and is looked at before emit_failures, which is keyed by event
  // name.
  std::optional<std::string> emit_failure;
  std::map<std::string, std::string, std::less<>> emit_failures;
  std::map<std::string, std::string, std::less<>> create_failures;
  // Keyed by window label and operation name; tray_op_failures below has the operation alone and
  // so applies to all trays.
  std::map<std::pair<std::string, std::string>, std::string> window_failures;
  std::optional<std::string> decode_failure;
  std::optional<std::string> tray_failure;
  std::map<std::string, std::string, std::less<>> tray_op_failures;
  std::optional<std::string> run_on_main_failure;

  std::function<bool(const ExitRequest&)> exit_rule;
  std::function<void(std::vector<std::string>, std::string)> second_instance;
  CommandHandler command_handler;
  std::vector<ExitRecord> exit_records;
  std::optional<int> exit_code;
  bool restart = false;
  std::optional<ActivationPolicy> policy;
  int activations = 0;

  bool on_main() const {
    std::lock_guard lock(mutex);
    return std::this_thread::get_id() == main_thread;
  }

  // Runs the task at once on the main thread, unlocked because tasks take the mutex themselves,
  // and stores it for run() or pump() otherwise. A scripted failure or an ended loop refuses it on
  // either kind of thread. Success from another thread means the task was accepted, not that it
  // has run.
  Status queue(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      if (run_on_main_failure) return std::unexpected(*run_on_main_failure);
      if (loop_ended) return std::unexpected(std::string("the event loop has ended"));
      if (std::this_thread::get_id() != main_thread) {
        tasks.push_back(std::move(task));
        wake.notify_all();
        return {};
      }
    }
    task();
    return {};
  }

  std::optional<std::string> window_failure(std::string_view label, std::string_view op) const {
    auto found = window_failures.find({std::string(label), std::string(op)});
    if (found == window_failures.end()) return std::nullopt;
    return found->second;
  }

  // A window request: applied at once on the main thread, queued elsewhere.
  Status window_request(const std::string& label, std::string op, std::string args,
                        std::function<void(SimWindowState&)> apply) {
    auto self = shared_from_this();
    auto run = [self, label, op, args, apply = std::move(apply)]() -> Status {
      // The window is looked up when the request runs, so one closed since the call gives an
      // error. A scripted failure returns before both the change and the log entry.
      std::lock_guard lock(self->mutex);
      auto found = self->windows.find(label);
      if (found == self->windows.end()) return std::unexpected(std::string("window not found: ") + label);
      if (auto failure = self->window_failure(label, op)) return std::unexpected(*failure);
      apply(found->second.state);
      // Gives `main.show` without arguments and `main.set_size(800x600)` with them.
      self->operations.push_back(args.empty() ? label + "." + op : label + "." + op + "(" + args + ")");
      return {};
    };
    // On the main thread the caller gets the real result, even after the loop has ended, since
    // queue() is not involved. Other threads learn only whether the request was queued; an error
    // found later is dropped.
    if (on_main()) return run();
    return queue([run] { (void)run(); });
  }

  // Like window_request(), except that the change itself can fail, as for an unknown menu item,
  // and is then not logged. The parentheses are written even for an empty argument:
  // `tray:main.set_title()`.
  Status tray_request(const std::string& id, std::string op, std::string args,
                      std::function<Status(SimTrayState&)> apply) {
    auto self = shared_from_this();
    auto run = [self, id, op, args, apply = std::move(apply)]() -> Status {
      std::lock_guard lock(self->mutex);
      auto found = self->trays.find(id);
      if (found == self->trays.end()) return std::unexpected(std::string("tray not found: ") + id);
      if (auto failure = self->tray_op_failures.find(op); failure != self->tray_op_failures.end())
        return std::unexpected(failure->second);
      if (auto applied = apply(found->second.state); !applied) return applied;
      self->operations.push_back(tray_label(id) + "." + op + "(" + args + ")");
      return {};
    };
    if (on_main()) return run();
    return queue([run] { (void)run(); });
  }

  // Asks the exit rule and records its verdict; without a rule the exit passes. If codes 3 and
  // then 0 both pass, both are recorded but exit_code stays 3, because the first one wins.
  void evaluate_exit(int code) {
    std::function<bool(const ExitRequest&)> rule;
    {
      std::lock_guard lock(mutex);
      rule = exit_rule;
    }
    const bool passed = !rule || rule(ExitRequest{code});
    std::lock_guard lock(mutex);
    exit_records.push_back({code, passed});
    if (passed && !exit_code) exit_code = code;
    wake.notify_all();
  }
};

namespace {

// Panel calls change the window's record at once on whichever thread they are made, with no queue,
// thread check or scripted failure. They return nothing, so calls for a closed window are silently
// ignored.
class SimNativePanel final : public NativePanel {
 public:
  SimNativePanel(std::weak_ptr<SimWebviewShell::Impl> impl, std::string label)
      : impl_(std::move(impl)), label_(std::move(label)) {}

  void set_level(int level) override {
    apply("panel.set_level", std::to_string(level), [&](SimWindowState& s) { s.level = level; });
  }
  void set_collection_behavior(std::uint64_t behavior) override {
    apply("panel.set_collection_behavior", fmt::format("{:#x}", behavior),
          [&](SimWindowState& s) { s.collection_behavior = behavior; });
  }
  void set_clear_background() override {
    apply("panel.set_clear_background", "", [](SimWindowState& s) { s.clear_background = true; });
  }
  void set_opaque(bool opaque) override {
    apply("panel.set_opaque", bool_text(opaque), [&](SimWindowState& s) { s.opaque = opaque; });
  }
  void set_ignores_mouse_events(bool ignores) override {
    apply("panel.set_ignores_mouse_events", bool_text(ignores),
          [&](SimWindowState& s) { s.ignores_mouse_events = ignores; });
  }
  void order_front() override {
    apply("panel.order_front", "", [](SimWindowState& s) {
      s.ordered_front = true;
      s.visible = true;
    });
  }
  void order_out() override {
    apply("panel.order_out", "", [](SimWindowState& s) {
      s.ordered_front = false;
      s.visible = false;
    });
  }

 private:
  // Runs the change before returning, which is why the callers' lambdas may capture by reference.
  // The mutex is held meanwhile, so a change must not call into the shell.
  void apply(std::string op, std::string args, const std::function<void(SimWindowState&)>& change) {
    auto impl = impl_.lock();
    if (!impl) return;
    std::lock_guard lock(impl->mutex);
    auto found = impl->windows.find(label_);
    if (found == impl->windows.end()) return;
    change(found->second.state);
    impl->operations.push_back(args.empty() ? label_ + "." + op : label_ + "." + op + "(" + args + ")");
  }

  std::weak_ptr<SimWebviewShell::Impl> impl_;
  std::string label_;
};

// Setters go through request() and can be queued, so their lambdas capture by value to outlive the
// call. Getters go through read() and need the main thread, since they must have the value at
// once.
class SimWindow final : public Window {
 public:
  SimWindow(std::weak_ptr<SimWebviewShell::Impl> impl, std::string label)
      : impl_(std::move(impl)), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }

  Status show() override {
    return request("show", "", [](SimWindowState& s) {
      s.visible = true;
      s.minimized = false;
    });
  }
  Status hide() override {
    return request("hide", "", [](SimWindowState& s) {
      s.visible = false;
      s.focused = false;
    });
  }
  Status unminimize() override {
    return request("unminimize", "", [](SimWindowState& s) { s.minimized = false; });
  }
  Status center() override {
    return request("center", "", [](SimWindowState& s) { ++s.centered; });
  }
  Status set_focus() override {
    return request("set_focus", "", [](SimWindowState& s) { s.focused = true; });
  }
  Status set_resizable(bool on) override {
    return request("set_resizable", bool_text(on), [on](SimWindowState& s) { s.resizable = on; });
  }
  Status set_maximizable(bool on) override {
    return request("set_maximizable", bool_text(on), [on](SimWindowState& s) { s.maximizable = on; });
  }
  Status set_size(PhysicalSize size) override {
    return request("set_size", fmt::format("{}x{}", size.width, size.height),
                   [size](SimWindowState& s) { s.inner_size = size; });
  }
  // Uses the scale factor the window has when the request runs: 800x600 at 1.5 becomes 1200x900
  // pixels. lround takes halves away from zero, so 333 at 1.5 is 499.5 and becomes 500. The log
  // keeps the logical size.
  Status set_logical_size(LogicalSize size) override {
    return request("set_logical_size", fmt::format("{}x{}", size.width, size.height), [size](SimWindowState& s) {
      s.inner_size = {static_cast<std::uint32_t>(std::lround(size.width * s.scale_factor)),
                      static_cast<std::uint32_t>(std::lround(size.height * s.scale_factor))};
    });
  }
  Status set_position(LogicalPosition position) override {
    return request("set_position", fmt::format("{},{}", position.x, position.y),
                   [position](SimWindowState& s) { s.position = position; });
  }
  Status set_always_on_top(bool on) override {
    return request("set_always_on_top", bool_text(on), [on](SimWindowState& s) { s.always_on_top = on; });
  }
  Status set_skip_taskbar(bool on) override {
    return request("set_skip_taskbar", bool_text(on), [on](SimWindowState& s) { s.skip_taskbar = on; });
  }
  Status set_ignore_cursor_events(bool on) override {
    return request("set_ignore_cursor_events", bool_text(on), [on](SimWindowState& s) { s.ignore_cursor_events = on; });
  }
  Status navigate(std::string_view url) override {
    return request("navigate", std::string(url), [u = std::string(url)](SimWindowState& s) { s.url = u; });
  }
  Status eval(std::string_view script) override {
    return request("eval", std::string(script),
                   [js = std::string(script)](SimWindowState& s) { s.scripts.push_back(js); });
  }

  ShellResult<PhysicalSize> inner_size() const override {
    return read<PhysicalSize>("inner_size", [](const SimWindowState& s) { return s.inner_size; });
  }
  ShellResult<double> scale_factor() const override {
    return read<double>("scale_factor", [](const SimWindowState& s) { return s.scale_factor; });
  }
  // The read is used for its checks alone: thread, window and a failure scripted for
  // `native_panel`. Separate calls make separate panels that act on the same window record.
  ShellResult<std::shared_ptr<NativePanel>> native_panel() override {
    auto panel = read<bool>("native_panel", [](const SimWindowState&) { return true; });
    if (!panel) return std::unexpected(panel.error());
    return std::make_shared<SimNativePanel>(impl_, label_);
  }

  void on_close_requested(std::function<bool()> handler) override {
    auto impl = impl_.lock();
    if (!impl) return;
    std::lock_guard lock(impl->mutex);
    if (auto found = impl->windows.find(label_); found != impl->windows.end())
      found->second.close_handler = std::move(handler);
  }

 private:
  Status request(std::string op, std::string args, std::function<void(SimWindowState&)> apply) {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(std::string("the shell is gone"));
    return impl->window_request(label_, std::move(op), std::move(args), std::move(apply));
  }

  // Reads are not logged, but can be made to fail by label and operation like requests. on_main()
  // comes before the lock because it takes the same mutex.
  template <class T>
  ShellResult<T> read(std::string_view op, const std::function<T(const SimWindowState&)>& get) const {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(std::string("the shell is gone"));
    if (!impl->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
    std::lock_guard lock(impl->mutex);
    auto found = impl->windows.find(label_);
    if (found == impl->windows.end()) return std::unexpected(std::string("window not found: ") + label_);
    if (auto failure = impl->window_failure(label_, op)) return std::unexpected(*failure);
    return get(found->second.state);
  }

  std::weak_ptr<SimWebviewShell::Impl> impl_;
  std::string label_;
};

// Title and tooltip changes land in the state's own fields, while item changes edit the menu
// inside the stored config.
class SimTray final : public Tray {
 public:
  SimTray(std::weak_ptr<SimWebviewShell::Impl> impl, std::string id) : impl_(std::move(impl)), id_(std::move(id)) {}

  const std::string& id() const override { return id_; }
  Status set_title(std::string_view title) override {
    return request("set_title", std::string(title), [t = std::string(title)](SimTrayState& s) -> Status {
      s.title = t;
      return {};
    });
  }
  Status set_tooltip(std::string_view tooltip) override {
    return request("set_tooltip", std::string(tooltip), [t = std::string(tooltip)](SimTrayState& s) -> Status {
      s.tooltip = t;
      return {};
    });
  }
  Status set_item_enabled(std::string_view item, bool enabled) override {
    return item_request("set_item_enabled", item, bool_text(enabled), [enabled](MenuItem& m) { m.enabled = enabled; });
  }
  Status set_item_checked(std::string_view item, bool checked) override {
    return item_request("set_item_checked", item, bool_text(checked), [checked](MenuItem& m) { m.checked = checked; });
  }
  Status set_item_label(std::string_view item, std::string_view label) override {
    return item_request("set_item_label", item, std::string(label),
                        [l = std::string(label)](MenuItem& m) { m.label = l; });
  }

 private:
  Status request(std::string op, std::string args, std::function<Status(SimTrayState&)> apply) {
    auto impl = impl_.lock();
    if (!impl) return std::unexpected(std::string("the shell is gone"));
    return impl->tray_request(id_, std::move(op), std::move(args), std::move(apply));
  }
  // Changes the first entry of kind Item with this id; other kinds are passed over even when the
  // id matches. No match is an error, which keeps tray_request() from logging it. A logged call
  // reads `tray:main.set_item_checked(sound,true)`.
  Status item_request(std::string op, std::string_view item, std::string value, std::function<void(MenuItem&)> change) {
    std::string id(item);
    return request(std::move(op), id + "," + value, [id, change = std::move(change)](SimTrayState& s) -> Status {
      for (auto& entry : s.config.menu) {
        if (entry.kind == MenuItem::Kind::Item && entry.id == id) {
          change(entry);
          return {};
        }
      }
      return std::unexpected("menu item not found: " + id);
    });
  }

  std::weak_ptr<SimWebviewShell::Impl> impl_;
  std::string id_;
};

}  // namespace

SimWebviewShell::SimWebviewShell() : impl_(std::make_shared<Impl>()) {}

// Clearing the tasks breaks a cycle: queued requests own the state that holds the queue. Marking
// the end makes queue() refuse tasks from anyone who still holds the state.
SimWebviewShell::~SimWebviewShell() {
  std::lock_guard lock(impl_->mutex);
  impl_->loop_ended = true;
  impl_->tasks.clear();
}

// Can be used without run(), with pump() driving the queue. The thread is bound first because
// create_window() refuses other threads. The first window that can't be built ends the start, and
// those built before it stay.
Status SimWebviewShell::start(RunOptions options, const SetupHook& setup) {
  bind_main_thread();
  for (const auto& config : options.configured_windows) {
    if (auto built = create_window(config); !built) return std::unexpected(built.error());
  }
  return setup ? setup(*this) : Status{};
}

// Returns 1 when the start fails, otherwise the accepted exit code, or 0 for a termination without
// one.
int SimWebviewShell::run(RunOptions options, SetupHook setup) {
  if (auto started = start(std::move(options), setup); !started) {
    std::lock_guard lock(impl_->mutex);
    impl_->loop_ended = true;
    return 1;
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(impl_->mutex);
      // The 100 ms limit is there for signals: their handler sets a flag without notifying, so an
      // idle loop sees it at the next timeout.
      impl_->wake.wait_for(lock, std::chrono::milliseconds(100), [&] {
        return !impl_->tasks.empty() || impl_->exit_code || impl_->terminated || g_termination_signal.load();
      });
      // Ending goes before waiting tasks: those still in the queue are dropped, not run.
      if (impl_->exit_code || impl_->terminated || g_termination_signal.load()) {
        impl_->loop_ended = true;
        impl_->tasks.clear();
        return impl_->exit_code.value_or(0);
      }
      if (impl_->tasks.empty()) continue;
      task = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    task();
  }
}

bool SimWebviewShell::is_main_thread() const { return impl_->on_main(); }

Status SimWebviewShell::run_on_main(std::function<void()> task) { return impl_->queue(std::move(task)); }

// Queues even on the main thread, where run_on_main() would run the task inside the call, so a
// caller there gets control back before the task starts.
Status SimWebviewShell::run_later_on_main(std::function<void()> task) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->run_on_main_failure) return std::unexpected(*impl_->run_on_main_failure);
  if (impl_->loop_ended) return std::unexpected(std::string("the event loop has ended"));
  impl_->tasks.push_back(std::move(task));
  impl_->wake.notify_all();
  return {};
}

Status SimWebviewShell::emit(std::string_view event, const PageJson& payload) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->emit_failure) return std::unexpected(*impl_->emit_failure);
  if (auto found = impl_->emit_failures.find(event); found != impl_->emit_failures.end())
    return std::unexpected(found->second);
  impl_->events.push_back({std::string(event), payload});
  return {};
}

std::shared_ptr<Window> SimWebviewShell::get_window(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->windows.find(label);
  return found == impl_->windows.end() ? nullptr : found->second.handle;
}

// Refused off the main thread instead of queued, since the handle has to be returned. A scripted
// failure for the label is reported before a duplicate label.
ShellResult<std::shared_ptr<Window>> SimWebviewShell::create_window(const WindowConfig& config) {
  if (!impl_->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->create_failures.find(config.label); failure != impl_->create_failures.end())
    return std::unexpected(failure->second);
  if (impl_->windows.contains(config.label))
    return std::unexpected(fmt::format("a window with the label `{}` already exists", config.label));
  Impl::WindowRecord record;
  record.state.config = config;
  record.state.visible = config.visible;
  record.state.focused = config.visible && config.focused;
  record.state.url = config.url;
  // Rounded but not scaled: a configured 800x600 is stored as 800x600 pixels whatever the scale
  // factor.
  record.state.inner_size = {static_cast<std::uint32_t>(std::lround(config.inner_size.width)),
                             static_cast<std::uint32_t>(std::lround(config.inner_size.height))};
  record.state.always_on_top = config.always_on_top;
  record.state.skip_taskbar = config.skip_taskbar;
  record.state.resizable = config.resizable;
  record.state.maximizable = config.maximizable;
  record.state.centered = config.center ? 1 : 0;
  record.handle = std::make_shared<SimWindow>(impl_, config.label);
  auto handle = record.handle;
  impl_->windows.emplace(config.label, std::move(record));
  impl_->operations.push_back(config.label + ".create(" + config.url + ")");
  return handle;
}

// Checks the signature and takes the size from the header; the pixels are not decoded. The result
// has a matching byte count with all bytes zero, so 16x16 gives 1024 bytes.
ShellResult<IconImage> SimWebviewShell::decode_png(std::span<const std::uint8_t> png) const {
  if (!impl_->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->decode_failure) return std::unexpected(*impl_->decode_failure);
  }
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes are the 8 byte signature plus the whole IHDR chunk: 4 for the length, 4 for the type,
  // 13 of data and 4 of checksum. With fewer, the size fields read below could lie past the end.
  if (png.size() < 33 || !std::equal(signature, signature + 8, png.begin()))
    return std::unexpected(std::string("invalid PNG signature"));
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) | (std::uint32_t{png[at + 2]} << 8) |
           std::uint32_t{png[at + 3]};
  };
  IconImage image;
  // The IHDR data starts at 8 + 4 + 4 = 16 with the width, and the height follows at 20, both high
  // byte first.
  image.width = be32(16);
  image.height = be32(20);
  image.rgba.assign(std::size_t{image.width} * image.height * 4, 0);
  return image;
}

ShellResult<std::shared_ptr<Tray>> SimWebviewShell::create_tray(TrayConfig config) {
  if (!impl_->on_main()) return std::unexpected(std::string(NOT_ON_MAIN_THREAD));
  std::lock_guard lock(impl_->mutex);
  if (impl_->tray_failure) return std::unexpected(*impl_->tray_failure);
  if (impl_->trays.contains(config.id)) return std::unexpected(fmt::format("tray `{}` already exists", config.id));
  Impl::TrayRecord record;
  record.state.tooltip = config.tooltip;
  record.handle = std::make_shared<SimTray>(impl_, config.id);
  // Copied because config is moved into the record before the id is needed as map key and in the
  // log.
  const std::string id = config.id;
  record.state.config = std::move(config);
  auto handle = record.handle;
  impl_->trays.emplace(id, std::move(record));
  impl_->operations.push_back(tray_label(id) + ".create");
  return handle;
}

std::shared_ptr<Tray> SimWebviewShell::find_tray(std::string_view id) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->trays.find(id);
  return found == impl_->trays.end() ? nullptr : found->second.handle;
}

void SimWebviewShell::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard lock(impl_->mutex);
  impl_->policy = policy;
  impl_->operations.push_back(policy == ActivationPolicy::Accessory ? "app.set_activation_policy(accessory)"
                                                                    : "app.set_activation_policy(regular)");
}

void SimWebviewShell::activate_app() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->activations;
  impl_->operations.push_back("app.activate");
}

// Decides at once on the main thread. Elsewhere the decision is queued and a refusal to queue is
// ignored, so after the loop has ended such a request has no effect.
void SimWebviewShell::request_exit(int code) {
  if (impl_->on_main()) {
    impl_->evaluate_exit(code);
    return;
  }
  (void)impl_->queue([impl = impl_, code] { impl->evaluate_exit(code); });
}

// Does not ask the exit rule and adds no exit record. An exit code already accepted is kept,
// otherwise the run ends with 0.
void SimWebviewShell::request_restart() {
  std::lock_guard lock(impl_->mutex);
  impl_->restart = true;
  if (!impl_->exit_code) impl_->exit_code = 0;
  impl_->wake.notify_all();
}

void SimWebviewShell::set_exit_rule(std::function<bool(const ExitRequest&)> rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->exit_rule = std::move(rule);
}

void SimWebviewShell::set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->second_instance = std::move(handler);
}

void SimWebviewShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->command_handler = std::move(handler);
}

// Nothing is painted here, so the callback runs inside this call.
void SimWebviewShell::on_first_paint(std::function<void()> callback) {
  if (callback) callback();
}

void SimWebviewShell::bind_main_thread() {
  std::lock_guard lock(impl_->mutex);
  impl_->main_thread = std::this_thread::get_id();
}

// Makes the caller the main thread and runs tasks until the queue is empty, including those added
// meanwhile: one task that queues another gives 2. Exit codes and termination are not looked at.
std::size_t SimWebviewShell::pump() {
  bind_main_thread();
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(impl_->mutex);
      if (impl_->tasks.empty()) return ran;
      task = std::move(impl_->tasks.front());
      impl_->tasks.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t SimWebviewShell::pending_tasks() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tasks.size();
}

// Runs the rule on the calling thread, whichever it is. back() has an element because
// evaluate_exit() adds a record on both outcomes.
bool SimWebviewShell::raise_exit_request(int code) {
  impl_->evaluate_exit(code);
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_records.back().passed;
}

// Returns true when the close went through; an unknown label or a handler that answers true, which
// means refuse, gives false.
bool SimWebviewShell::raise_close_request(std::string_view label) {
  std::function<bool()> handler;
  {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->windows.find(label);
    if (found == impl_->windows.end()) return false;
    handler = found->second.close_handler;
  }
  const bool refused = handler && handler();
  std::lock_guard lock(impl_->mutex);
  if (refused) {
    impl_->operations.push_back(std::string(label) + ".close_refused");
    return false;
  }
  // Searched again, because the handler ran without the lock and may have changed the windows.
  if (auto found = impl_->windows.find(label); found != impl_->windows.end()) impl_->windows.erase(found);
  impl_->operations.push_back(std::string(label) + ".destroyed");
  return true;
}

void SimWebviewShell::raise_second_instance(std::vector<std::string> args, std::string cwd) {
  std::function<void(std::vector<std::string>, std::string)> handler;
  {
    std::lock_guard lock(impl_->mutex);
    handler = impl_->second_instance;
  }
  if (!handler) return;
  // On a thread of its own the handler's run_on_main() calls are queued, not run inline. join()
  // keeps the captured references valid, but it also means the handler must not wait for work that
  // this thread has to pump.
  std::thread worker([&] { handler(std::move(args), std::move(cwd)); });
  worker.join();
}

// Passes the item id on as given: the menu is not checked, so a disabled or unknown item reaches
// the handler as well.
void SimWebviewShell::click_tray_item(std::string_view tray_id, std::string_view item_id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(impl_->mutex);
    auto found = impl_->trays.find(tray_id);
    if (found == impl_->trays.end()) return;
    handler = found->second.state.config.on_menu_event;
  }
  if (handler) handler(item_id);
}

// Hands the call over and pumps until the reply is there, so an asynchronous handler looks like a
// plain call. The reply may come at once or from another thread, but it has to come, as there is
// no time limit.
std::expected<PageJson, std::string> SimWebviewShell::call_command(CommandCall call) {
  CommandHandler handler;
  {
    std::lock_guard lock(impl_->mutex);
    handler = impl_->command_handler;
  }
  if (!handler) return std::unexpected(std::string("no command handler"));
  struct Slot {
    std::mutex mutex;
    std::optional<std::expected<PageJson, std::string>> reply;
  };
  auto slot = std::make_shared<Slot>();
  auto impl = impl_;
  handler(std::move(call), [slot, impl](std::expected<PageJson, std::string> reply) {
    {
      std::lock_guard lock(slot->mutex);
      slot->reply = std::move(reply);
    }
    std::lock_guard lock(impl->mutex);
    impl->wake.notify_all();
  });
  for (;;) {
    pump();
    {
      std::lock_guard lock(slot->mutex);
      if (slot->reply) return std::move(*slot->reply);
    }
    std::unique_lock lock(impl_->mutex);
    // The condition looks at tasks alone, so a reply that comes without a task is picked up when
    // the 5 ms are over.
    impl_->wake.wait_for(lock, std::chrono::milliseconds(5), [&] { return !impl_->tasks.empty(); });
  }
}

// Ends run() as a signal does, but for this shell alone and with a notify, so an idle loop needn't
// reach its timeout.
void SimWebviewShell::raise_termination() {
  std::lock_guard lock(impl_->mutex);
  impl_->terminated = true;
  impl_->wake.notify_all();
}

// Replaces the handling of SIGTERM and SIGINT for the whole process. run() then returns to its
// caller instead of the process being killed.
void SimWebviewShell::end_run_on_termination_signals() {
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Hits events of all names and hides fail_emit_of() while it is set.
void SimWebviewShell::fail_emit(std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  impl_->emit_failure = std::move(error);
}

void SimWebviewShell::fail_emit_of(std::string event, std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  if (error)
    impl_->emit_failures[event] = *error;
  else
    impl_->emit_failures.erase(event);
}

void SimWebviewShell::fail_create_window(std::string label, std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  if (error)
    impl_->create_failures[label] = *error;
  else
    impl_->create_failures.erase(label);
}

// `op` is the name as logged, such as `set_size`, or a getter's name such as `inner_size`. Names
// with `panel.` have no effect, as panel calls don't look here.
void SimWebviewShell::fail_window_op(std::string label, std::string op, std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  auto key = std::make_pair(std::move(label), std::move(op));
  if (error)
    impl_->window_failures[key] = *error;
  else
    impl_->window_failures.erase(key);
}

void SimWebviewShell::fail_decode_png(std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  impl_->decode_failure = std::move(error);
}

void SimWebviewShell::fail_create_tray(std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  impl_->tray_failure = std::move(error);
}

void SimWebviewShell::fail_tray_op(std::string op, std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  if (error)
    impl_->tray_op_failures[op] = *error;
  else
    impl_->tray_op_failures.erase(op);
}

// Stops run_on_main(), run_later_on_main() and requests from other threads. Window and tray
// requests on the main thread still work, as they don't pass through queue().
void SimWebviewShell::fail_run_on_main(std::optional<std::string> error) {
  std::lock_guard lock(impl_->mutex);
  impl_->run_on_main_failure = std::move(error);
}

// Stands for a change from outside the program: it is not logged, and an unknown label is ignored.
void SimWebviewShell::set_window_inner_size(std::string_view label, PhysicalSize size) {
  std::lock_guard lock(impl_->mutex);
  if (auto found = impl_->windows.find(label); found != impl_->windows.end()) found->second.state.inner_size = size;
}

// Leaves inner_size as it is; the new factor counts when a set_logical_size() request next runs.
void SimWebviewShell::set_window_scale_factor(std::string_view label, double scale) {
  std::lock_guard lock(impl_->mutex);
  if (auto found = impl_->windows.find(label); found != impl_->windows.end()) found->second.state.scale_factor = scale;
}

void SimWebviewShell::set_window_minimized(std::string_view label, bool minimized) {
  std::lock_guard lock(impl_->mutex);
  if (auto found = impl_->windows.find(label); found != impl_->windows.end()) found->second.state.minimized = minimized;
}

std::string SimWebviewShell::window_button_layout() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->window_button_layout;
}

void SimWebviewShell::set_window_button_layout(std::string layout) {
  std::lock_guard lock(impl_->mutex);
  impl_->window_button_layout = std::move(layout);
}

std::vector<SimEvent> SimWebviewShell::events() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events;
}

std::vector<SimEvent> SimWebviewShell::events_named(std::string_view name) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<SimEvent> out;
  for (const auto& event : impl_->events)
    if (event.name == name) out.push_back(event);
  return out;
}

void SimWebviewShell::clear_events() {
  std::lock_guard lock(impl_->mutex);
  impl_->events.clear();
}

std::vector<std::string> SimWebviewShell::operations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->operations;
}

// The dot in the prefix keeps `main` from matching `main2.show`. `main.show` comes back as `show`;
// `app` or `tray:` plus an id selects those entries.
std::vector<std::string> SimWebviewShell::operations_of(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  const std::string prefix = std::string(label) + ".";
  for (const auto& op : impl_->operations)
    if (op.starts_with(prefix)) out.push_back(op.substr(prefix.size()));
  return out;
}

void SimWebviewShell::clear_operations() {
  std::lock_guard lock(impl_->mutex);
  impl_->operations.clear();
}

std::optional<SimWindowState> SimWebviewShell::window_state(std::string_view label) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->windows.find(label);
  if (found == impl_->windows.end()) return std::nullopt;
  return found->second.state;
}

// Sorted by label, as the map keeps them, not in order of creation.
std::vector<std::string> SimWebviewShell::window_labels() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  for (const auto& [label, record] : impl_->windows) out.push_back(label);
  return out;
}

std::optional<SimTrayState> SimWebviewShell::tray_state(std::string_view id) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->trays.find(id);
  if (found == impl_->trays.end()) return std::nullopt;
  return found->second.state;
}

std::optional<ActivationPolicy> SimWebviewShell::activation_policy() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->policy;
}

int SimWebviewShell::activations() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->activations;
}

// Holds refused requests as well, in the order they were decided; restarts are not among them.
std::vector<SimWebviewShell::ExitRecord> SimWebviewShell::exit_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_records;
}

std::optional<int> SimWebviewShell::exit_code() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_code;
}

bool SimWebviewShell::restart_requested() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->restart;
}

bool SimWebviewShell::has_exit_rule() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<bool>(impl_->exit_rule);
}

bool SimWebviewShell::has_second_instance_handler() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<bool>(impl_->second_instance);
}

}  // namespace corva::platform::sim
