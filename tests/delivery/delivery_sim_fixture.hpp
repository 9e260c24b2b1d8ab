#pragma once
// Shared test scaffolding for text delivery: a sim desktop (pasteboard, PRIMARY selection, key
// events, focused window, cursor, accessibility answer) on a manual clock whose sleeper advances it, and a recorder of
// the UI states reported through the process-wide hook (the shared shell-hook double).

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "delivery/delivery_platform.hpp"
#include "platform/sim/sim_cursor_screen.hpp"
#include "platform/sim/sim_focused_window.hpp"
#include "platform/sim/sim_key_events.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "support/shell_hooks.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace corva::delivery::testing {

struct SimDesktop {
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  std::shared_ptr<util::FakeSleeper> sleeper = std::make_shared<util::FakeSleeper>(*clock);
  std::shared_ptr<platform::SimPasteboard> pasteboard =
      std::make_shared<platform::SimPasteboard>([c = clock] { return c->steady_now(); });
  std::shared_ptr<platform::SimPasteboard> primary =
      std::make_shared<platform::SimPasteboard>([c = clock] { return c->steady_now(); });
  std::shared_ptr<platform::SimKeyEventPoster> keys = std::make_shared<platform::SimKeyEventPoster>();
  std::shared_ptr<platform::SimFocusedWindowSource> window = std::make_shared<platform::SimFocusedWindowSource>();
  std::shared_ptr<platform::SimCursorScreen> cursor = std::make_shared<platform::SimCursorScreen>();
  std::shared_ptr<std::atomic<bool>> accessibility = std::make_shared<std::atomic<bool>>(true);

  DeliveryPlatform platform() const {
    return DeliveryPlatform{pasteboard, primary, keys, window, cursor, [a = accessibility] { return a->load(); },
                            clock,      sleeper};
  }
  std::chrono::steady_clock::time_point steady_start() const { return clock->steady_now(); }
};

using TempDir = ::corva::testing::TempDir;

using UiStateRecorder = corva::test::UiStateRecorder;

}  // namespace corva::delivery::testing
