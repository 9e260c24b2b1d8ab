// The X11 form of the global shortcuts against a real X server (run by ctest inside a throw-away
// Xvfb desktop; skipped when DISPLAY is unset). Key events come from XTest on a second connection.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/global_shortcut.hpp"

// After every other header: Xlib's macros (None, Bool, ...) clash with GoogleTest.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corva::platform {
namespace {

using namespace std::chrono_literals;

// The test thread plays the main thread: handler calls queue here until the test pumps them.
class MainQueue {
 public:
  // The returned function holds this, so the queue must outlive whoever keeps it. It may be called
  // from any thread; the lock and the notification carry the task over to the thread in
  // pump_until().
  RunOnMain run_on_main() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      ready_.notify_all();
    };
  }
  // Runs queued tasks until `done` holds; false if it still does not after a long wait.
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    // The deadline is fixed once, so every wait in the loop draws on the same limit instead of
    // starting a new one.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done() runs without the lock. That is sound because the state it reads, such as calls_, is
    // changed only by tasks, which run on this same thread.
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!ready_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The lock is given up before the task runs: a task that queues another one would otherwise
      // block on the mutex its own thread holds.
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

struct Call {
  std::string shortcut;
  ShortcutState state;
};

// Drives the real implementation through the X server: keyboard_ sends the key events, shortcuts_
// receives them, and its handlers reach calls_ by way of main_. A test that calls settle() must
// have registered ctrl+alt+j first. TearDown() also runs after a skip, hence its check for a null
// keyboard_.
class X11GlobalShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    keyboard_ = XOpenDisplay(nullptr);
    ASSERT_NE(keyboard_, nullptr);
    shortcuts_ = system_global_shortcuts(main_.run_on_main());
  }
  void TearDown() override {
    // The shortcuts go first, while the queue and the call list that their handlers use still
    // exist.
    shortcuts_.reset();
    if (keyboard_) {
      // Lock states belong to the server, not to this connection, so a lock left on would carry
      // over into the next test.
      set_locked(LockMask | num_lock_mask(), 0);
      XCloseDisplay(keyboard_);
    }
  }

  ShortcutHandler recorder() {
    return [this](const Shortcut& shortcut, ShortcutState state) { calls_.push_back({shortcut.text(), state}); };
  }
  std::expected<void, std::string> register_text(const std::string& text) {
    auto shortcut = parse_shortcut(text);
    EXPECT_TRUE(shortcut) << shortcut.error();
    return shortcuts_->register_shortcut(*shortcut, recorder());
  }

  void key(KeySym keysym, bool down) { key_code(XKeysymToKeycode(keyboard_, keysym), down); }
  void key_code(KeyCode code, bool down) {
    XTestFakeKeyEvent(keyboard_, code, down ? True : False, CurrentTime);
    // Waits until the server has processed the event. That does not mean the handler has run;
    // settle() is there for that.
    XSync(keyboard_, False);
  }
  void chord(std::vector<KeySym> keys) {
    for (KeySym k : keys) key(k, true);
    // Keys are released in reverse order, so the modifiers are still down when the main key goes
    // up.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) key(*it, false);
  }

  // Every earlier key event has been handled once the sentinel's press and release are back.
  bool settle(std::chrono::seconds limit = 20s) {
    // Example: after a ctrl+alt+k chord calls_ is still empty, so before is 0. Pumping brings the
    // k press and release; the size is then 2, but the last call is not the sentinel's, so it goes
    // on. With the j press and release the size is 4 and the condition holds; those two are erased
    // and the k calls remain.
    const std::size_t before = calls_.size();
    chord({XK_Control_L, XK_Alt_L, XK_j});
    const bool done = main_.pump_until(
        [&] {
          return calls_.size() >= before + 2 && calls_.back().shortcut == "ctrl+alt+j" &&
                 calls_.back().state == ShortcutState::Released;
        },
        limit);
    if (done) calls_.erase(calls_.end() - 2, calls_.end());
    return done;
  }

  unsigned num_lock_mask() {
    XModifierKeymap* map = XGetModifierMapping(keyboard_);
    const KeyCode num_lock = XKeysymToKeycode(keyboard_, XK_Num_Lock);
    // The modifier map has eight rows of max_keypermod key codes, and row m stands for bit m of
    // the state: a Num Lock found in row 4 gives 1 << 4, which is Mod2Mask. Unused slots hold 0,
    // so a keyboard without Num Lock must not be matched against them.
    unsigned mask = 0;
    for (int m = 0; m < 8; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (num_lock != 0 && map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1U << m;
    XFreeModifiermap(map);
    return mask;
  }
  void set_locked(unsigned mask, unsigned values) {
    // mask names the locks to change and values their new state: a lock in mask but not in values
    // is switched off, one outside mask is left alone.
    XkbLockModifiers(keyboard_, XkbUseCoreKbd, mask, values);
    XSync(keyboard_, False);
  }

  MainQueue main_;
  Display* keyboard_ = nullptr;
  std::shared_ptr<GlobalShortcuts> shortcuts_;
  std::vector<Call> calls_;
};

TEST_F(X11GlobalShortcutsTest, OnePressAndOneReleaseWithAndWithoutLockModifiers) {
  ASSERT_TRUE(register_text("ctrl+alt+k"));
  ASSERT_TRUE(register_text("ctrl+alt+j"));
  const unsigned num_lock = num_lock_mask();
  ASSERT_NE(num_lock, 0U) << "the test keyboard map has no Num Lock modifier";

  // An X key grab matches the exact modifier state, so Num Lock or Caps Lock would hide the chord
  // from a grab made for Control and Alt alone.
  for (unsigned locks : {0U, num_lock, num_lock | LockMask}) {
    SCOPED_TRACE(locks);
    set_locked(LockMask | num_lock, locks);
    chord({XK_Control_L, XK_Alt_L, XK_k});
    ASSERT_TRUE(settle());
    ASSERT_EQ(calls_.size(), 2U);
    EXPECT_EQ(calls_[0].shortcut, "ctrl+alt+k");
    EXPECT_EQ(calls_[0].state, ShortcutState::Pressed);
    EXPECT_EQ(calls_[1].state, ShortcutState::Released);
    calls_.clear();
  }
}

TEST_F(X11GlobalShortcutsTest, AHeldKeyRepeatsNoPress) {
  ASSERT_TRUE(register_text("ctrl+alt+k"));
  ASSERT_TRUE(register_text("ctrl+alt+j"));
  key(XK_Control_L, true);
  key(XK_Alt_L, true);
  // Three presses without a release in between must count as one.
  for (int i = 0; i < 3; ++i) key(XK_k, true);  // the server's repeats of a held key
  key(XK_k, false);
  key(XK_Alt_L, false);
  key(XK_Control_L, false);
  ASSERT_TRUE(settle());
  ASSERT_EQ(calls_.size(), 2U);
  EXPECT_EQ(calls_[0].state, ShortcutState::Pressed);
  EXPECT_EQ(calls_[1].state, ShortcutState::Released);
}

TEST_F(X11GlobalShortcutsTest, OtherModifiersAndUnregisteredShortcutsAreNotDelivered) {
  ASSERT_TRUE(register_text("ctrl+alt+k"));
  ASSERT_TRUE(register_text("ctrl+alt+j"));
  // Once with Alt missing and once with Shift added: the modifiers must match exactly. settle()
  // makes the empty list meaningful, since every earlier event has been handled by then.
  chord({XK_Control_L, XK_k});
  chord({XK_Control_L, XK_Alt_L, XK_Shift_L, XK_k});
  ASSERT_TRUE(settle());
  EXPECT_TRUE(calls_.empty());

  ASSERT_TRUE(shortcuts_->unregister_all());
  // Only the sentinel is registered again, so settle() works while ctrl+alt+k stays without a
  // handler.
  ASSERT_TRUE(register_text("ctrl+alt+j"));
  chord({XK_Control_L, XK_Alt_L, XK_k});
  ASSERT_TRUE(settle());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(X11GlobalShortcutsTest, AGrabHeldByAnotherProgramFailsTheRegistration) {
  const KeyCode k = XKeysymToKeycode(keyboard_, XK_k);
  // keyboard_ is a separate client and plays the other program. X refuses a second client's grab
  // of the same key and modifiers.
  XGrabKey(keyboard_, k, ControlMask | Mod1Mask, DefaultRootWindow(keyboard_), False, GrabModeAsync, GrabModeAsync);
  XSync(keyboard_, False);

  auto registered = register_text("ctrl+alt+k");
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "the key combination ctrl+alt+k is taken by another program");

  XUngrabKey(keyboard_, k, ControlMask | Mod1Mask, DefaultRootWindow(keyboard_));
  XSync(keyboard_, False);
  ASSERT_TRUE(register_text("ctrl+alt+k")) << "nothing of the failed registration stays behind";
  ASSERT_TRUE(register_text("ctrl+alt+j"));
  chord({XK_Control_L, XK_Alt_L, XK_k});
  ASSERT_TRUE(settle());
  EXPECT_EQ(calls_.size(), 2U);
}

TEST_F(X11GlobalShortcutsTest, ShortcutsFollowAKeyboardMapChange) {
  ASSERT_TRUE(register_text("ctrl+alt+k"));
  ASSERT_TRUE(register_text("ctrl+alt+j"));
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(keyboard_, &min_code, &max_code);
  KeySym* map = XGetKeyboardMapping(keyboard_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
  KeyCode spare = 0;
  // Looks from the top for a key code with no symbol at any level. Each code owns per_code
  // entries: with min_code 8 and per_code 7, code 10 starts at index (10 - 8) * 7 = 14.
  for (int code = max_code; code >= min_code && spare == 0; --code) {
    bool empty = true;
    for (int i = 0; i < per_code; ++i) empty = empty && map[(code - min_code) * per_code + i] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(code);
  }
  XFree(map);
  ASSERT_NE(spare, 0) << "no free key code in the test keyboard map";
  const KeyCode old_k = XKeysymToKeycode(keyboard_, XK_k);
  std::vector<KeySym> none(static_cast<std::size_t>(per_code), NoSymbol);
  std::vector<KeySym> k_syms(static_cast<std::size_t>(per_code), NoSymbol);
  k_syms[0] = XK_k;
  k_syms[1] = XK_K;
  // The k symbol is first taken off its old key and then given to the spare one, so the shortcut
  // has to move to another key code.
  XChangeKeyboardMapping(keyboard_, old_k, per_code, none.data(), 1);
  XChangeKeyboardMapping(keyboard_, spare, per_code, k_syms.data(), 1);
  XSync(keyboard_, False);

  // The sentinel may be lost while the shortcuts are grabbed anew; once one comes back, the new map is in use.
  bool settled = false;
  for (int attempt = 0; attempt < 20 && !settled; ++attempt) settled = settle(2s);
  ASSERT_TRUE(settled);
  // Attempts that ran out of time may have left sentinel calls behind, which would spoil the count
  // below.
  calls_.clear();

  key(XK_Control_L, true);
  key(XK_Alt_L, true);
  // The key is sent by its code, because Xlib may still answer XKeysymToKeycode() from the map
  // this connection had cached before the change.
  key_code(spare, true);
  key_code(spare, false);
  key(XK_Alt_L, false);
  key(XK_Control_L, false);
  ASSERT_TRUE(settle());
  ASSERT_EQ(calls_.size(), 2U);
  EXPECT_EQ(calls_[0].shortcut, "ctrl+alt+k");

  std::vector<KeySym> old_syms(static_cast<std::size_t>(per_code), NoSymbol);
  old_syms[0] = XK_k;
  old_syms[1] = XK_K;
  // The map belongs to the server and outlives this test, so k is put back on its old key for
  // whatever runs next.
  XChangeKeyboardMapping(keyboard_, spare, per_code, none.data(), 1);
  XChangeKeyboardMapping(keyboard_, old_k, per_code, old_syms.data(), 1);
  XSync(keyboard_, False);
}

}  // namespace
}  // namespace corva::platform
