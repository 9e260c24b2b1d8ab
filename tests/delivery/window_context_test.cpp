/*
 * Checks when the context service captures anew, when it answers from its cache and when it gives
 * only the placeholder. A hand-driven clock makes ages exact, and the log shows which path a call
 * took. The fixture's service has no window source, so each real capture leaves a "not
 * implemented" warning that a cached answer does not. The last test supplies simulated windows and
 * checks how their fields become title and program name.
 */
#include "delivery/window_context.hpp"

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "platform/sim/sim_focused_window.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "corva::services::context_service";

class WindowContextTest : public ::testing::Test {
 protected:
  // Cache and configuration messages are logged at Debug. The limit outlives a single test, so
  // TearDown puts it back to Info.
  void SetUp() override { util::log::set_max_level(util::log::Level::Debug); }
  void TearDown() override { util::log::set_max_level(util::log::Level::Info); }

  // GoogleTest's ASSERT macros only work in functions returning void, hence the EXPECT in this
  // helper that returns a value.
  WindowContext capture() {
    auto context = service.capture_context();
    EXPECT_TRUE(context.has_value());
    return *context;
  }
  bool logged(std::string_view message) const { return sink.contains(util::log::Level::Debug, kTarget, message); }
  // Serves as the sign that a fresh capture ran. Clear the sink before the call in question, or an
  // earlier warning answers for it.
  bool warned_not_implemented() const {
    return sink.contains(util::log::Level::Warn, kTarget,
                         "[CONTEXT] Context capture not implemented for this platform");
  }
  void set_enabled(bool enabled) {
    core::AppSettings settings;
    settings.context_awareness_enabled = enabled;
    ASSERT_TRUE(service.on_settings_changed(settings).has_value());
  }

  // Shared with the service below, so it has to be declared before it: members are initialised in
  // order of declaration. Time moves only through advance().
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  util::log::CaptureSink sink;
  ContextAwarenessService service{ContextAwarenessService::kDefaultCacheTtl, true, clock};
};

// While disabled, nothing is cached: the second placeholder carries its own time, 10 ms later.
// Each call logs exactly one message, so two calls leave two records and no sign of a capture.
TEST_F(WindowContextTest, DisabledReturnsAFreshPlaceholderEachTime) {
  set_enabled(false);
  // Switching off logs messages of its own, which would spoil the exact count below.
  sink.clear();
  WindowContext first = capture();
  clock->advance(10ms);
  WindowContext second = capture();
  EXPECT_EQ(first.window_title, "Unknown");
  EXPECT_EQ(first.process_name, "Unknown");
  EXPECT_FALSE(first.browser_url.has_value());
  EXPECT_EQ(second.captured_at - first.captured_at, 10ms);
  EXPECT_EQ(sink.count("[CONTEXT] Context awareness disabled, returning Unknown Context"), 2u);
  EXPECT_EQ(sink.records().size(), 2u);
}

// Captures happen at 0, 50, 200 and 300 ms. The one at 50 returns the entry from 0, the one at 200
// is too old for it and captures anew, and the one at 300 finds that second entry exactly 100 ms
// old.
TEST_F(WindowContextTest, CacheServesForLessThanItsTimeToLive) {
  WindowContext first = capture();
  EXPECT_TRUE(logged("[CONTEXT] Cache miss or expired, capturing fresh context"));
  EXPECT_TRUE(warned_not_implemented());

  clock->advance(50ms);
  sink.clear();
  WindowContext cached = capture();
  EXPECT_EQ(cached.captured_at, first.captured_at);
  EXPECT_TRUE(logged("[CONTEXT] Using cached context (age: 50ms)"));
  EXPECT_FALSE(warned_not_implemented());

  // Together with the 50 ms above this makes 200 ms since the first capture.
  clock->advance(150ms);
  sink.clear();
  WindowContext fresh = capture();
  EXPECT_EQ(fresh.captured_at - first.captured_at, 200ms);
  EXPECT_TRUE(warned_not_implemented());

  clock->advance(100ms);  // exactly the time-to-live: expired
  sink.clear();
  capture();
  EXPECT_TRUE(warned_not_implemented());
}

// The clock stands still throughout, so an entry left from the first capture would still be valid.
// The warning after switching on again therefore proves that switching off emptied the cache.
// Setting the value it already has logs nothing at all.
TEST_F(WindowContextTest, SwitchingOffEmptiesTheCacheAndSwitchingOnOnlyLogs) {
  capture();
  set_enabled(false);
  EXPECT_TRUE(logged("[CONTEXT] ContextAwarenessService configuration updated: enabled=false (was true)"));
  EXPECT_TRUE(logged("[CONTEXT] Cache cleared"));
  sink.clear();
  set_enabled(true);
  EXPECT_TRUE(logged("[CONTEXT] ContextAwarenessService configuration updated: enabled=true (was false)"));
  EXPECT_FALSE(logged("[CONTEXT] Cache cleared"));
  sink.clear();
  capture();
  EXPECT_TRUE(warned_not_implemented());
  sink.clear();
  set_enabled(true);
  EXPECT_TRUE(sink.records().empty());
}

// Here too no time passes, so the miss after stop() can only come from an emptied cache. The
// service still answers captures after it has stopped.
TEST_F(WindowContextTest, StopEmptiesTheCache) {
  ASSERT_TRUE(service.start().has_value());
  EXPECT_TRUE(service.is_running());
  capture();
  ASSERT_TRUE(service.stop().has_value());
  EXPECT_FALSE(service.is_running());
  EXPECT_TRUE(logged("[CONTEXT] ContextAwarenessService stopped"));
  sink.clear();
  capture();
  EXPECT_TRUE(logged("[CONTEXT] Cache miss or expired, capturing fresh context"));
}

// The largest unit with a whole part of at least one is chosen, and zeros at the end of the
// fraction are dropped: 1500 ns gives "1.5µs". Zeros inside the fraction stay, as in
// "1.000000001s".
TEST(DebugDurationTest, WritesRustsDurationForm) {
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {0ns, "0ns"},
      {12ns, "12ns"},
      {1500ns, "1.5\u00b5s"},
      {50ms, "50ms"},
      {50'123'456ns, "50.123456ms"},
      {1500ms, "1.5s"},
      {2s, "2s"},
      {1'000'000'001ns, "1.000000001s"},
  };
  for (const auto& [duration, text] : cases) EXPECT_EQ(debug_duration(duration), text);
}

// The third field of the window is preferred as program name, and the second steps in when it is
// empty, as for "xterm". An empty title or no window at all gives "Unknown".
TEST(WindowContextCaptureTest, TheFocusedWindowGivesTitleAndProgram) {
  struct Case {
    std::optional<platform::FocusedWindow> window;
    std::string title;
    std::string process;
  };
  const Case cases[] = {
      {platform::FocusedWindow{"Gr\u00fc\u00dfe \u2014 Editor", "gedit", "Gedit"}, "Gr\u00fc\u00dfe \u2014 Editor",
       "Gedit"},
      {platform::FocusedWindow{"", "xterm", ""}, "Unknown", "xterm"},
      {std::nullopt, "Unknown", "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + "/" + c.process);
    // Each case gets its own clock and service, so a cached context cannot pass from one case to
    // the next.
    auto clock = std::make_shared<util::ManualClock>();
    auto windows = std::make_shared<platform::SimFocusedWindowSource>();
    windows->set(c.window);
    util::log::CaptureSink sink;
    ContextAwarenessService service{ContextAwarenessService::kDefaultCacheTtl, true, clock, windows};
    auto context = service.capture_context();
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->window_title, c.title);
    EXPECT_EQ(context->process_name, c.process);
    EXPECT_FALSE(context->browser_url.has_value());
    // With a window source present the warning must stay away, even when the source reports no
    // focused window.
    EXPECT_FALSE(sink.contains_text("not implemented"));
  }
}

}  // namespace
}  // namespace corva::delivery
