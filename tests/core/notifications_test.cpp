/*
 * Runs a NotificationBinding against a simulated center and reads back what the center recorded.
 * The first notify binds the center to the bundle id, and later calls reuse that outcome whether
 * it was a success or a failure. Binding and delivery fail with different messages, and callers on
 * several threads must still share a single binding.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/notifications.hpp"
#include "platform/sim/sim_notification_center.hpp"

namespace corva::core::notifications {
namespace {

using platform::sim::SimNotificationCenter;
using Delivered = SimNotificationCenter::Delivered;

TEST(Notifications, BindsOnceThenDelivers) {
  auto center = std::make_shared<SimNotificationCenter>();
  NotificationBinding binding(center);
  EXPECT_TRUE(binding.notify("Copied", "Text is on the clipboard"));
  EXPECT_TRUE(binding.notify("Error", ""));
  EXPECT_EQ(center->bindings(), std::vector<std::string>{"com.corva.app"});
  EXPECT_EQ(center->delivered(), (std::vector<Delivered>{{"Copied", "Text is on the clipboard"}, {"Error", ""}}));
}

TEST(Notifications, FailedBindingIsRememberedAndNothingIsDelivered) {
  auto center = std::make_shared<SimNotificationCenter>();
  // Set before the first notify, since that call does the binding.
  center->fail_binding("no session bus");
  NotificationBinding binding(center);
  const std::string expected =
      "macOS notification application binding failed for bundle id 'com.corva.app': no session bus";
  EXPECT_EQ(binding.notify("A", "a"), std::unexpected(expected));
  // A new attempt would now succeed, so the same error again, with one recorded binding, shows
  // that the first failure is kept and not retried.
  center->fail_binding(std::nullopt);
  EXPECT_EQ(binding.notify("B", "b"), std::unexpected(expected));
  EXPECT_EQ(center->bindings().size(), 1u);
  EXPECT_TRUE(center->delivered().empty());
}

TEST(Notifications, DeliveryFailureNamesTheTitle) {
  auto center = std::make_shared<SimNotificationCenter>();
  center->fail_delivery("service unavailable");
  NotificationBinding binding(center);
  // The title goes into the message unescaped, so its own quotes end up nested inside the
  // surrounding ones.
  EXPECT_EQ(binding.notify("Update 'x' ready", "m"),
            std::unexpected(
                std::string("macOS notification delivery failed for title 'Update 'x' ready': service unavailable")));
}

TEST(Notifications, ConcurrentFirstCallersBindOnce) {
  auto center = std::make_shared<SimNotificationCenter>();
  NotificationBinding binding(center);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_TRUE(binding.notify("t", "m")); });
  // The counts are read only after every join, so they cover all eight calls, and the captured
  // references outlive the threads.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(center->bindings().size(), 1u);
  EXPECT_EQ(center->delivered().size(), 8u);
}

}  // namespace
}  // namespace corva::core::notifications
