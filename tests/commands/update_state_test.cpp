/*
 * Drives the stored update offer from two sides: the page command "get_available_update" and the
 * direct functions of update_commands that write, read and clear it. A write replaces the offer,
 * and its second argument decides whether the version last announced is forgotten as well. Reads
 * answer with the offer as JSON, with null when there is none, or with an error text when the
 * store has failed.
 */
#include "page_fixture.hpp"

namespace corva::commands {
namespace {

using testing::failure;
using testing::json;
using testing::Reply;
namespace updates = update_commands;

UpdateAvailableEventPayload offer(std::string version) {
  return {"1.0.15", std::move(version), std::nullopt, std::nullopt};
}

class UpdateStateTest : public testing::PageCommandsTest {};

TEST_F(UpdateStateTest, ThePagesReadTheStoredOfferOrNull) {
  EXPECT_EQ(call("get_available_update"), Reply(json(nullptr)));
  ASSERT_TRUE(updates::write_available_update_state(offer("1.0.16"), false).has_value());
  const auto reply = call("get_available_update");
  ASSERT_TRUE(reply.has_value());
  // Compared as text, so the order of the keys is fixed too, and an absent date or body must
  // appear as null instead of being left out.
  EXPECT_EQ(reply->dump(), R"({"current_version":"1.0.15","version":"1.0.16","date":null,"body":null})");

  UpdateAvailableEventPayload full{"1.0.15", "1.0.17", "2026-12-01T10:00:00Z", "Fixes"};
  ASSERT_TRUE(updates::write_available_update_state(full, false).has_value());
  EXPECT_EQ(call("get_available_update"), Reply(to_json(full)));
  const auto version = updates::read_available_update_version();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, "1.0.17");
}

TEST_F(UpdateStateTest, OnlyAResetForgetsTheVersionLastAnnounced) {
  EXPECT_TRUE(updates::remember_announced_version("1.0.16"));
  EXPECT_FALSE(updates::remember_announced_version("1.0.16"));
  // With false only the offer is cleared: 1.0.16 still counts as announced on the next line. The
  // later write with true forgets it, so the same version is news again.
  ASSERT_TRUE(updates::write_available_update_state(std::nullopt, false).has_value());
  EXPECT_FALSE(updates::remember_announced_version("1.0.16"));
  ASSERT_TRUE(updates::write_available_update_state(std::nullopt, true).has_value());
  EXPECT_TRUE(updates::remember_announced_version("1.0.16"));
  EXPECT_TRUE(updates::remember_announced_version("1.0.17"));
}

TEST_F(UpdateStateTest, APoisonedStoreGivesItsTexts) {
  updates::poison_available_update_state_for_tests();
  EXPECT_EQ(call("get_available_update"),
            failure("Failed to read update state: poisoned lock: another task failed inside"));
  const auto written = updates::write_available_update_state(std::nullopt, true);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Failed to store update state: poisoned lock: another task failed inside");
}

TEST_F(UpdateStateTest, UpdateClearedGoesToEveryPage) {
  ASSERT_TRUE(updates::write_available_update_state(offer("1.0.16"), false).has_value());
  updates::emit_update_cleared(*shell);
  ASSERT_EQ(events("update-cleared").size(), 1u);
  EXPECT_EQ(events("update-cleared")[0].payload, json(nullptr));
  // A failed broadcast is not returned to the caller; the warning in the log is its only trace
  // here.
  shell->fail_emit_of("update-cleared", "no web view");
  updates::emit_update_cleared(*shell);
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva_vexa_lib::commands::update_commands",
                            "Failed to emit update-cleared event: no web view"));
}

}  // namespace
}  // namespace corva::commands
