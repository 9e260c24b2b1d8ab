// Global shortcuts on an X11 desktop: passive key grabs on the root window of a display
// connection of our own, read by an event thread that hands each press and release to the main
// thread. Every shortcut is grabbed once per combination of the lock modifiers (Caps, Num and
// Scroll Lock) so it works with any of them on. XKB's detectable auto-repeat makes a held key
// send presses without releases; only the first press is passed on.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/global_shortcut.hpp"
#include "platform/linux/x11_error_trap.hpp"
#include "util/log.hpp"

namespace corva::platform {
namespace {

constexpr std::string_view kLogTarget = "corva::platform::global_shortcut";
// The modifiers that tell shortcuts apart; on_key_press() masks off all other state bits.
constexpr unsigned kShortcutModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Alt is taken to be Mod1 and Super to be Mod4, without asking the modifier map.
unsigned x11_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if (modifiers & Shortcut::kShift) mask |= ShiftMask;
  if (modifiers & Shortcut::kControl) mask |= ControlMask;
  if (modifiers & Shortcut::kAlt) mask |= Mod1Mask;
  if (modifiers & Shortcut::kSuper) mask |= Mod4Mask;
  return mask;
}

// The modifier bit that holds `keysym` in the current modifier map (0 when none does).
unsigned modifier_bit_of(Display* display, XModifierKeymap* map, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  // The map has eight rows of max_keypermod key codes, one per modifier. Num Lock found in row 4
  // gives 1 << 4 = 16, which is Mod2Mask.
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[modifier * map->max_keypermod + k] == code) return 1U << modifier;
  return 0;
}

// Every combination of the lock modifiers that are mapped (the empty one first).
std::vector<unsigned> lock_combinations(Display* display) {
  std::vector<unsigned> locks{LockMask};
  if (XModifierKeymap* map = XGetModifierMapping(display)) {
    for (KeySym keysym : {KeySym{XK_Num_Lock}, KeySym{XK_Scroll_Lock}}) {
      const unsigned bit = modifier_bit_of(display, map, keysym);
      // A lock key that shares a bit with a shortcut modifier is left out: grabbing with that bit
      // added would make a different shortcut fire.
      if (bit != 0 && (bit & (kShortcutModifierMask | LockMask)) == 0) locks.push_back(bit);
    }
    XFreeModifiermap(map);
  }
  std::vector<unsigned> combinations;
  // Each bit of subset selects one lock. With Caps Lock (2) and Num Lock on Mod2 (16) the masks
  // are 0, 2, 16 and 18, so each shortcut needs four grabs.
  for (unsigned subset = 0; subset < (1U << locks.size()); ++subset) {
    unsigned mask = 0;
    for (std::size_t i = 0; i < locks.size(); ++i)
      if (subset & (1U << i)) mask |= locks[i];
    combinations.push_back(mask);
  }
  return combinations;
}

// A registered shortcut and its state. The handler and the live flag are shared with deliveries,
// which may still be queued after the grab is erased.
struct Grab {
  Shortcut shortcut;
  std::shared_ptr<ShortcutHandler> handler;
  // Turned false by unregister_all(), so that queued deliveries are dropped.
  std::shared_ptr<std::atomic<bool>> live;
  // 0 means that nothing is grabbed: ungrab() skips it and regrab_all() tries again.
  KeyCode keycode = 0;
  // True from the press that was passed on until its release.
  bool held = false;
};

// One press or release, copied out of its Grab under the mutex so that it can be handed on without
// it.
struct Delivery {
  std::shared_ptr<ShortcutHandler> handler;
  std::shared_ptr<std::atomic<bool>> live;
  Shortcut shortcut;
  ShortcutState state;
};

// Owns the display connection, the pipe and the event thread. mutex_ guards the connection, grabs_
// and locks_; the thread sleeps in poll without holding it, so callers can register meanwhile.
class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  X11GlobalShortcuts(Display* display, RunOnMain run_on_main, std::array<int, 2> wake_pipe)
      : display_(display),
        root_(DefaultRootWindow(display)),
        run_on_main_(std::move(run_on_main)),
        wake_pipe_(wake_pipe) {
    Bool supported = False;
    // If the server does not support this, is_repeat_release() filters the repeats instead.
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    detectable_repeat_ = supported == True;
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // On success xkb_event_base_ is the event type under which all XKB events arrive.
    if (XkbQueryExtension(display_, &opcode, &xkb_event_base_, &error_base, &major, &minor)) {
      const unsigned mask = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
      XkbSelectEvents(display_, XkbUseCoreKbd, mask, mask);
    } else {
      xkb_event_base_ = -1;
    }
    locks_ = lock_combinations(display_);
    XFlush(display_);
    // Started last, because the loop uses the members set above.
    thread_ = std::jthread([this](std::stop_token stop) { event_loop(stop); });
  }

  ~X11GlobalShortcuts() override {
    // The stop request comes before the wake, so the loop sees it as soon as poll returns. The
    // display and the pipe may be closed only after the join, since the thread uses both.
    thread_.request_stop();
    wake();
    thread_.join();
    {
      std::lock_guard lock(mutex_);
      for (Grab& grab : grabs_) ungrab(grab);
      XCloseDisplay(display_);
    }
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
  }

  std::expected<void, std::string> unregister_all() override {
    std::lock_guard lock(mutex_);
    for (Grab& grab : grabs_) {
      grab.live->store(false, std::memory_order_release);
      ungrab(grab);
    }
    grabs_.clear();
    XSync(display_, False);
    // XSync may have read key events into Xlib's queue, where poll on the socket cannot see them;
    // the wake makes the thread look there.
    wake();
    return {};
  }

  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    std::lock_guard lock(mutex_);
    // A duplicate is refused and the first registration keeps its handler.
    for (const Grab& grab : grabs_)
      if (grab.shortcut == shortcut) return std::unexpected(fmt::format("{} is registered already", shortcut.text()));
    Grab grab{shortcut, std::make_shared<ShortcutHandler>(std::move(handler)),
              std::make_shared<std::atomic<bool>>(true)};
    auto grabbed = take_grab(grab);
    // Needed after a failed grab too, because the trap's syncs can also move events into Xlib's
    // queue.
    wake();
    if (!grabbed) return grabbed;
    grabs_.push_back(std::move(grab));
    return {};
  }

 private:
  // Grabs the shortcut under its current key code; on failure nothing of it stays grabbed.
  std::expected<void, std::string> take_grab(Grab& grab) {
    grab.keycode = XKeysymToKeycode(display_, static_cast<KeySym>(grab.shortcut.keysym));
    if (grab.keycode == 0)
      return std::unexpected(
          fmt::format("no key of the current keyboard map types the key of {}", grab.shortcut.text()));
    int error = Success;
    {
      // XGrabKey has no useful return value: a refusal comes later as an X error, which the trap
      // collects and sync() waits for.
      x11::ErrorTrap trap(display_);
      for (unsigned locks : locks_)
        XGrabKey(display_, grab.keycode, x11_modifiers(grab.shortcut.modifiers) | locks, root_, False, GrabModeAsync,
                 GrabModeAsync);
      error = trap.sync();
    }
    if (error == Success) return {};
    // Some lock combinations may have been grabbed before one was refused. This must run before
    // the key code is zeroed, as ungrab() ignores code 0.
    ungrab(grab);
    grab.keycode = 0;
    // BadAccess means that another client already holds one of these key combinations.
    if (error == BadAccess) return std::unexpected(shortcut_taken_error(grab.shortcut));
    return std::unexpected(fmt::format("the X server refused to grab {} (X error {})", grab.shortcut.text(), error));
  }

  void ungrab(const Grab& grab) { ungrab(grab, locks_); }
  // The lock list is a parameter because regrab_all() has to release grabs made under the previous
  // one.
  void ungrab(const Grab& grab, const std::vector<unsigned>& lock_combinations) {
    if (grab.keycode == 0) return;
    for (unsigned locks : lock_combinations)
      XUngrabKey(display_, grab.keycode, x11_modifiers(grab.shortcut.modifiers) | locks, root_);
  }

  void wake() {
    const char byte = 0;
    // Only an interrupted write is repeated. The pipe does not block, and if it is full the bytes
    // in it already wake the thread.
    while (::write(wake_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }

  void drain_wake_pipe() {
    std::array<char, 64> bytes{};
    // Reads until the pipe is empty, or the next poll would return at once; being non-blocking,
    // the read then fails and ends the loop.
    while (::read(wake_pipe_[0], bytes.data(), bytes.size()) > 0) {
    }
  }

  void event_loop(const std::stop_token& stop) {
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(display_), POLLIN, 0}, pollfd{wake_pipe_[0], POLLIN, 0}};
    while (!stop.stop_requested()) {
      std::vector<Delivery> deliveries;
      {
        std::lock_guard lock(mutex_);
        // Xlib's queue is emptied before each poll, since events already read from the socket
        // would not end the wait. XPending also flushes pending requests.
        while (XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          handle_event(event, deliveries);
        }
      }
      // Done with the mutex released, so a handler that run_on_main_ runs directly can register or
      // unregister without deadlock.
      for (Delivery& delivery : deliveries) deliver(std::move(delivery));
      // The wait has no time limit; an interrupting signal just leads to another round.
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
        util::log::error(kLogTarget, "Global shortcut event loop stopped: poll failed ({})", errno);
        return;
      }
      if (fds[1].revents & POLLIN) drain_wake_pipe();
    }
  }

  void deliver(Delivery delivery) {
    run_on_main_([delivery = std::move(delivery)] {
      // The flag is read when the task runs, not when it is queued, so unregistering in between
      // still takes effect.
      if (delivery.live->load(std::memory_order_acquire)) (*delivery.handler)(delivery.shortcut, delivery.state);
    });
  }

  void handle_event(XEvent& event, std::vector<Delivery>& deliveries) {
    if (event.type == KeyPress) {
      on_key_press(event.xkey, deliveries);
    } else if (event.type == KeyRelease) {
      // The swallowed release leaves held set, so on_key_press() drops the press that follows it.
      if (!detectable_repeat_ && is_repeat_release(event.xkey)) return;
      on_key_release(event.xkey, deliveries);
    } else if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      if (event.xmapping.request != MappingPointer) regrab_all(deliveries);
    } else if (xkb_event_base_ >= 0 && event.type == xkb_event_base_) {
      const auto& xkb = reinterpret_cast<const XkbAnyEvent&>(event);
      // Xlib's cached map must be refreshed before regrab_all(), which would otherwise look key
      // codes up in the old one.
      if (xkb.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
      if (xkb.xkb_type == XkbMapNotify || xkb.xkb_type == XkbNewKeyboardNotify) regrab_all(deliveries);
    }
  }

  void on_key_press(const XKeyEvent& key, std::vector<Delivery>& deliveries) {
    // Ctrl+Alt with Num Lock on Mod2 arrives as 4 + 8 + 16 = 28 and is compared as 12.
    const unsigned modifiers = key.state & kShortcutModifierMask;
    for (Grab& grab : grabs_) {
      if (grab.keycode != key.keycode || x11_modifiers(grab.shortcut.modifiers) != modifiers) continue;
      if (grab.held) return;  // auto-repeat of the held key
      grab.held = true;
      deliveries.push_back({grab.handler, grab.live, grab.shortcut, ShortcutState::Pressed});
      return;
    }
  }

  void on_key_release(const XKeyEvent& key, std::vector<Delivery>& deliveries) {
    for (Grab& grab : grabs_) {
      // Modifiers are not compared, because the user may let go of Ctrl before the key itself and
      // the release must still be reported.
      if (grab.keycode != key.keycode || !grab.held) continue;
      grab.held = false;
      deliveries.push_back({grab.handler, grab.live, grab.shortcut, ShortcutState::Released});
    }
  }

  // Without detectable auto-repeat a held key sends a release and a press with the same time.
  bool is_repeat_release(const XKeyEvent& key) {
    // XPeekEvent blocks on an empty queue, so this check comes first; it also reads whatever has
    // already arrived on the socket.
    if (XEventsQueued(display_, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display_, &next);
    return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
  }

  // The keyboard map may have changed (also reported when another keyboard device starts typing):
  // a shortcut whose key code or lock modifiers moved is grabbed anew; the others keep their
  // grabs, so no key press is lost in between.
  void regrab_all(std::vector<Delivery>& deliveries) {
    std::vector<unsigned> old_locks = lock_combinations(display_);
    // After the swap old_locks holds the combinations the present grabs were made with, and locks_
    // the new ones.
    std::swap(old_locks, locks_);
    for (Grab& grab : grabs_) {
      const KeyCode old_keycode = grab.keycode;
      const KeyCode new_keycode = XKeysymToKeycode(display_, static_cast<KeySym>(grab.shortcut.keysym));
      // A shortcut with key code 0 is never skipped, so one that was lost comes back when a later
      // map has its key again.
      if (new_keycode == old_keycode && old_keycode != 0 && old_locks == locks_) continue;
      // Must precede take_grab(), which overwrites the old key code needed here.
      ungrab(grab, old_locks);
      if (auto grabbed = take_grab(grab); !grabbed)
        util::log::warn(kLogTarget, "Global shortcut {} lost after a keyboard map change: {}", grab.shortcut.text(),
                        grabbed.error());
      // A release of the old key code would no longer match this grab, so Released is sent now to
      // keep presses and releases paired. This also covers a failed grab, whose code is 0.
      if (grab.held && grab.keycode != old_keycode) {
        grab.held = false;
        deliveries.push_back({grab.handler, grab.live, grab.shortcut, ShortcutState::Released});
      }
    }
  }

  Display* display_;
  Window root_;
  RunOnMain run_on_main_;
  std::array<int, 2> wake_pipe_;
  bool detectable_repeat_ = false;
  // -1 when the server has no XKB; handle_event() then relies on MappingNotify alone.
  int xkb_event_base_ = -1;
  std::mutex mutex_;
  std::vector<unsigned> locks_;
  std::vector<Grab> grabs_;
  std::jthread thread_;
};

// Stands in where no X display can be opened: nothing can be registered.
class UnavailableGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit UnavailableGlobalShortcuts(std::string reason) : reason_(std::move(reason)) {}
  std::expected<void, std::string> unregister_all() override { return {}; }
  std::expected<void, std::string> register_shortcut(const Shortcut&, ShortcutHandler) override {
    return std::unexpected(reason_);
  }

 private:
  std::string reason_;
};

std::string unavailable_reason() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset. The Wayland text is chosen only when DISPLAY names nothing,
  // since an X display offered within a Wayland session is still tried.
  if ((!display || !*display) && wayland && *wayland)
    return "global hotkeys need an X11 display; this Wayland session has none, and Wayland does not let "
           "programs grab keys";
  if (!display || !*display) return "global hotkeys need an X11 display, and DISPLAY is not set";
  return fmt::format("global hotkeys need an X11 display, and {} cannot be opened", display);
}

std::shared_ptr<GlobalShortcuts> unavailable_shortcuts() {
  std::string reason = unavailable_reason();
  static std::once_flag logged;
  // The warning is logged once per process, although each call returns a new object.
  std::call_once(logged, [&] { util::log::warn(kLogTarget, "Global hotkeys are not available: {}", reason); });
  return std::make_shared<UnavailableGlobalShortcuts>(std::move(reason));
}

}  // namespace

std::shared_ptr<GlobalShortcuts> system_global_shortcuts(RunOnMain run_on_main) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return unavailable_shortcuts();
  // Must come before the connection is opened: the event thread and the callers both use it.
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return unavailable_shortcuts();
  std::array<int, 2> wake_pipe{-1, -1};
  // wake() and drain_wake_pipe() both rely on O_NONBLOCK; O_CLOEXEC keeps the pipe from surviving
  // an exec.
  if (::pipe2(wake_pipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return std::make_shared<UnavailableGlobalShortcuts>("global hotkeys: cannot create the event thread's wake pipe");
  }
  // The display and both pipe ends now belong to the object, whose destructor closes them.
  return std::make_shared<X11GlobalShortcuts>(display, std::move(run_on_main), wake_pipe);
}

}  // namespace corva::platform
