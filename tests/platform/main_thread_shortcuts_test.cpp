// Shortcut changes from another thread run on the shell's main thread and hand back its result.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/main_thread_shortcuts.hpp"
#include "platform/sim/sim_global_shortcuts.hpp"
#include "platform/sim/sim_webview_shell.hpp"

namespace corva::platform {
namespace {

// The constructor makes the test's own thread the shell's main thread. Calls made from it go
// straight to `inner`, while calls from other threads wait in the shell's queue until `pump` runs
// them.
struct MainThreadShortcutsTest : ::testing::Test {
  MainThreadShortcutsTest() { shell->bind_main_thread(); }

  // Pumps the main thread until the worker's call has returned.
  template <class Call>
  std::expected<void, std::string> from_worker(Call call) {
    // The call needs a thread of its own. Waiting for it without pumping would block both sides,
    // since the worker waits for a task that only this thread can run.
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) shell->pump();
    return result.get();
  }

  std::shared_ptr<sim::SimWebviewShell> shell = std::make_shared<sim::SimWebviewShell>();
  std::shared_ptr<SimGlobalShortcuts> inner = std::make_shared<SimGlobalShortcuts>();
  // Built from the two members above, so it has to be declared after them.
  std::shared_ptr<GlobalShortcuts> shortcuts = on_main_thread(inner, *shell);
  Shortcut k{Shortcut::kControl | Shortcut::kAlt, 'k'};
};

TEST_F(MainThreadShortcutsTest, AWorkersChangesRunOnTheMainThreadWithTheirResults) {
  EXPECT_TRUE(from_worker([&] { return shortcuts->register_shortcut(k, [](const Shortcut&, ShortcutState) {}); }));
  EXPECT_EQ(inner->registered(), std::vector<std::string>{"ctrl+alt+k"});
  // The failure is set only after the first registration succeeded. The second attempt then shows
  // that an error from `inner` travels back to the worker unchanged.
  inner->set_register_failure("ctrl+alt+k", "taken");
  EXPECT_TRUE(from_worker([&] { return shortcuts->unregister_all(); }));
  EXPECT_EQ(from_worker([&] { return shortcuts->register_shortcut(k, {}); }).error(), "taken");
  EXPECT_TRUE(inner->registered().empty());
}

TEST_F(MainThreadShortcutsTest, TheMainThreadChangesAtOnce) {
  EXPECT_TRUE(shortcuts->register_shortcut(k, {}));
  // Nothing was queued. A queued call would have to wait for the very thread that made it.
  EXPECT_EQ(shell->pending_tasks(), 0U);
  EXPECT_EQ(inner->registered(), std::vector<std::string>{"ctrl+alt+k"});
}

TEST_F(MainThreadShortcutsTest, AChangeTheEndedLoopDropsFailsInsteadOfWaiting) {
  auto result = std::async(std::launch::async, [&] { return shortcuts->unregister_all(); });
  while (shell->pending_tasks() == 0) std::this_thread::yield();
  // Waiting for the queued task first makes sure the change is already pending when the shell goes
  // away. The worker must then be woken with an error, or `get` below would never return.
  shell.reset();  // the shell's queue goes with it, unrun
  EXPECT_EQ(result.get().error(), MAIN_THREAD_GONE);
}

}  // namespace
}  // namespace corva::platform
