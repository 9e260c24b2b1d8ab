/*
 * Gives each permission test its own fakes behind one PermissionsPlatform and keeps the log level
 * at Debug while it lives. A test scripts the fakes, passes the platform to the code under test
 * and then reads back calls and sleeps.
 */
#pragma once
// Sim facilities, a recording runner and a manual clock wired into a PermissionsPlatform.

#include <optional>

#include "core/permissions.hpp"
#include "platform/sim/sim_accessibility_trust.hpp"
#include "platform/sim/sim_microphone_authorization.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/process_fake.hpp"

namespace corva::core::testing {

struct PermissionsFixture {
  platform::sim::SimMicrophoneAuthorization microphone;
  platform::sim::SimAccessibilityTrust accessibility;
  util::RecordingProcessRunner runner;
  util::ManualClock clock;
  // Must stay declared after clock, because members are initialised in declaration order.
  util::FakeSleeper sleeper{clock};
  std::optional<std::filesystem::path> executable =
      std::filesystem::path("/Applications/Corvane.app/Contents/MacOS/Corvane");
  // Initialised before the constructor body raises the level, so the destructor restores the
  // earlier one.
  util::log::Level saved_level = util::log::max_level();
  permissions::PermissionsPlatform platform;

  PermissionsFixture() {
    util::log::set_max_level(util::log::Level::Debug);
    platform.microphone = &microphone;
    platform.accessibility = &accessibility;
    platform.runner = &runner;
    platform.clock = &clock;
    platform.sleeper = &sleeper;
    // Reads the member at call time, so a test may change executable after construction. This
    // capture and the pointers above refer to this very object, so a copy would still use the
    // original's fakes.
    platform.executable_path = [this] { return executable; };
  }
  ~PermissionsFixture() { util::log::set_max_level(saved_level); }

  std::chrono::nanoseconds elapsed_sleep() const { return sleeper.total_slept(); }
};

}  // namespace corva::core::testing
