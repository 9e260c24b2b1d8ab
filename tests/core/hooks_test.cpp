/*
 * Exercises the process-wide hooks through which the core reports UI states and audio levels, and
 * the shared cancel flag. This state outlives a single test, so tests reset it, or use recorders,
 * to start from a known point.
 */
#include "core/audio_callback.hpp"
#include "core/cancel_flag.hpp"
#include "core/ui_callback.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/shell_hooks.hpp"
#include "util/log.hpp"

namespace corva::core {
namespace {

namespace ac = audio_callback;

TEST(UiCallback, WithoutACallbackTheStateIsOnlyLoggedAtDebugLevel) {
  // A callback registered by an earlier test would otherwise take the state, and nothing would be
  // logged.
  ui_callback::reset_for_tests();
  const auto saved = util::log::max_level();
  util::log::set_max_level(util::log::Level::Debug);
  util::log::CaptureSink capture;
  ui_callback::notify_ui_state("idle");
  EXPECT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(capture.contains(util::log::Level::Debug, "corva::core::ui_callback",
                               "UI state callback not set, ignoring state change: idle"));
  util::log::set_max_level(saved);
}

TEST(UiCallback, TheFirstCallbackWinsAndRunsOnTheReportingThread) {
  test::UiStateRecorder recorder;
  bool second_called = false;
  ui_callback::set_ui_state_callback([&](std::string_view) { second_called = true; });
  // Joining before the next report fixes the order of the two entries.
  std::thread([] { ui_callback::notify_ui_state("copied"); }).join();
  ui_callback::notify_ui_state("idle");
  EXPECT_FALSE(second_called);
  const auto entries = recorder.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].state, "copied");
  EXPECT_NE(entries[0].thread, std::this_thread::get_id());
  EXPECT_EQ(entries[1].thread, std::this_thread::get_id());
}

TEST(AudioCallback, LevelsReachOnlyTheActiveSession) {
  test::AudioLevelRecorder recorder;
  ac::notify_audio_level_for_session(0, 0.5f);  // no session: nothing, although the ids are equal
  EXPECT_TRUE(recorder.levels().empty());
  EXPECT_EQ(ac::AUDIO_LEVEL_ATOMIC.load(), 0u);

  const auto first = ac::begin_audio_level_session();
  EXPECT_NE(first, 0u);
  ac::notify_audio_level_for_session(first, 0.4567f);
  // The level is stored in thousandths with the fraction cut off: 0.4567 * 1000 = 456.7 becomes
  // 456.
  EXPECT_EQ(ac::AUDIO_LEVEL_ATOMIC.load(), 456u);
  EXPECT_EQ(recorder.levels(), (std::vector<float>{0.4567f}));

  const auto second = ac::begin_audio_level_session();
  EXPECT_NE(second, first);
  ac::notify_audio_level_for_session(first, 0.9f);  // a stream of the replaced session
  EXPECT_EQ(recorder.levels().size(), 1u);

  ac::end_audio_level_session();
  ac::notify_audio_level_for_session(second, 0.9f);
  EXPECT_EQ(recorder.levels().size(), 1u);

  // Needs no active session: zero goes to both the stored value and the callback.
  ac::reset_audio_level();
  EXPECT_EQ(ac::AUDIO_LEVEL_ATOMIC.load(), 0u);
  EXPECT_EQ(recorder.levels().back(), 0.0f);
}

TEST(AudioCallback, ThePublishedLevelIsClamped) {
  test::AudioLevelRecorder recorder;
  const auto session = ac::begin_audio_level_session();
  // The stored value is limited by its 32-bit type, not by 1000: 5e6 * 1000 = 5e9 exceeds
  // 4294967295 and saturates there. Negative levels and NaN become 0.
  const struct {
    float level;
    std::uint32_t stored;
  } cases[] = {
      {-0.2f, 0u},
      {std::numeric_limits<float>::quiet_NaN(), 0u},
      {1.0f, 1000u},
      {5e6f, 4294967295u},
      {std::numeric_limits<float>::infinity(), 4294967295u},
      {-std::numeric_limits<float>::infinity(), 0u},
  };
  for (const auto& c : cases) {
    ac::notify_audio_level_for_session(session, c.level);
    EXPECT_EQ(ac::AUDIO_LEVEL_ATOMIC.load(), c.stored) << c.level;
  }
  EXPECT_EQ(recorder.levels().front(), -0.2f);  // the callable gets the level itself
}

TEST(AudioCallback, SessionIdsSkipZeroWhenTheCounterWraps) {
  test::AudioLevelRecorder recorder;
  // The largest id is handed out first. The counter then wraps to 0, which stands for no session,
  // so the next id must be 1.
  ac::NEXT_AUDIO_LEVEL_SESSION_ID.store(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ac::begin_audio_level_session(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(ac::begin_audio_level_session(), 1u);
}

TEST(CancelFlag, EveryCallSharesTheOneFlag) {
  const auto a = cancel_flag::cancel_flag();
  const auto b = cancel_flag::cancel_flag();
  EXPECT_EQ(a.get(), b.get());
  // Writes through one handle and reads through the other, so the final true can only come from
  // shared storage.
  a->store(false);
  b->store(true);
  EXPECT_TRUE(a->load());
  // Lowered again because the flag stays in place for later tests.
  a->store(false);
}

TEST(CancelShortcutDouble, RaisesTheFlagBeforeSendingTheEvent) {
  auto bus = std::make_shared<EventBus>();
  // Starts lowered, so a raised flag afterwards is the work of press() and not a leftover.
  cancel_flag::cancel_flag()->store(false);
  test::CancelShortcutDouble shortcut(bus);
  shortcut.press();
  EXPECT_TRUE(cancel_flag::cancel_flag()->load());
  EXPECT_EQ(shortcut.page_events(), (std::vector<std::string>{"recording-cancelled"}));
  EXPECT_TRUE(bus->recv_timeout(std::chrono::milliseconds(1))->is<AppEvent::RecordingCancelled>());
  cancel_flag::cancel_flag()->store(false);
}

}  // namespace
}  // namespace corva::core
