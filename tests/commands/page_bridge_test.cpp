// Page messages as the bridge receives them, read and served through the real dispatcher and
// command table.

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "dispatch_fixture.hpp"
#include "platform/page_call.hpp"

namespace corva::commands {
namespace {

using json = platform::PageJson;

// The message text read as the bridge reads it, then dispatched; an unknown name is nullopt.
std::optional<Outcome> serve(testing::DispatchFixture& fixture, std::string_view message_text) {
  auto call = platform::read_page_call(message_text);
  if (!call) return Outcome(std::unexpected(call.error()));
  return fixture.call(call->command, call->args);
}

json nested_arrays(std::size_t depth) {
  json value = json::array();
  for (std::size_t level = 1; level < depth; ++level) {
    json outer = json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(PageBridge, DeeplyNestedArgumentsAreRefusedBeforeAnythingCopiesThem) {
  testing::DispatchFixture fixture(application_command_table());
  const std::string deep_text = R"({"cmd": "update_setting", "args": {"key": "hotkey", "value": )" +
                                std::string(20000, '[') + std::string(20000, ']') + "}}";
  EXPECT_EQ(serve(fixture, deep_text), Outcome(std::unexpected(platform::arguments_too_deep_text())));

  // An in-process caller's value meets the same limit in the dispatcher.
  json args = json::object();
  args["key"] = "hotkey";
  args["value"] = nested_arrays(20000);
  EXPECT_EQ(fixture.call("update_setting", args), Outcome(std::unexpected(platform::arguments_too_deep_text())));
  args["value"] = nested_arrays(platform::MAX_ARGUMENT_DEPTH);
  EXPECT_EQ(fixture.call("get_platform", args), Outcome(std::unexpected(platform::arguments_too_deep_text())));
  args["value"] = nested_arrays(platform::MAX_ARGUMENT_DEPTH - 1);
  EXPECT_EQ(fixture.call("get_platform", args), fixture.call("get_platform", json::object()));
  EXPECT_TRUE(fixture.call("get_platform", args)->has_value());
}

TEST(PageBridge, ALoneSurrogateReachesTheCommandAsTheReplacementCharacter) {
  testing::DispatchFixture fixture(application_command_table());
  EXPECT_EQ(serve(fixture, R"({"cmd": "get_model_path", "args": {"modelId": "\ud83d"}})"),
            Outcome(std::unexpected("Invalid model id: \xEF\xBF\xBD")));
  EXPECT_EQ(serve(fixture, R"({"cmd": "get_model_path", "args": {"modelId": "\ud83d\ude00"}})"),
            Outcome(std::unexpected("Invalid model id: \xF0\x9F\x98\x80")));
}

// A number beyond a double's range is a reading failure like a syntax error: the reply names
// it, and nothing aborts.
TEST(PageBridge, NumbersOutOfRangeGetTheInvalidMessageReply) {
  testing::DispatchFixture fixture(application_command_table());
  for (const char* text : {R"({"cmd": "get_history", "args": {"limit": 1e400}})",
                           R"({"cmd": "update_setting", "args": {"key": "audio_feedback_volume", "value": -1e400}})",
                           R"({"cmd": "update_setting", "args": {"key": "audio_feedback_volume", "value": 1e400}})"}) {
    const auto served = serve(fixture, text);
    ASSERT_TRUE(served.has_value()) << text;
    ASSERT_FALSE(served->has_value()) << text;
    EXPECT_TRUE(served->error().starts_with("invalid command message: [json.exception.out_of_range.406]"))
        << served->error();
  }
}

}  // namespace
}  // namespace corva::commands
