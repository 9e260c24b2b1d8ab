/*
 * Checks how a page's JSON message becomes a command name with an arguments object, or an error
 * text. The messages go through read_page_call, and the depth limit is checked a second time with
 * nested_deeper_than on parsed values, so that both ways of counting levels must agree. Errors are
 * compared as text, so a change of their wording shows up here.
 */
#include "platform/page_call.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corva::platform {
namespace {

// Depth 3 gives `[[[]]]`; depth 0 gives an empty string, which is no JSON value.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadPageCall, TakesTheNameAndTheArguments) {
  auto call = read_page_call(R"({"cmd": "get_history", "args": {"limit": 2}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->command, "get_history");
  EXPECT_EQ(call->args, PageJson({{"limit", 2}}));
  // Absent and null arguments both come out as an empty object, not as null.
  for (const char* text : {R"({"cmd": "get_platform"})", R"({"cmd": "get_platform", "args": null})"})
    EXPECT_EQ(read_page_call(text)->args, PageJson::object()) << text;
}

TEST(ReadPageCall, RefusalsNameTheFault) {
  const std::string deep =
      R"({"cmd": "update_setting", "args": {"key": "hotkey", "value": )" + nested_arrays(20000) + "}}";
  EXPECT_EQ(read_page_call(deep), std::unexpected(arguments_too_deep_text()));
  EXPECT_EQ(arguments_too_deep_text(), "invalid command message: arguments nested deeper than 128 levels");
  for (const char* text : {R"({"args": {}})", R"(["get_platform"])", R"({"cmd": 5})", "null"})
    EXPECT_EQ(read_page_call(text),
              std::unexpected(std::string("invalid command message: expected an object with a `cmd` name")))
        << text;
  // The closing brace is missing. Only the start of the error is compared, because the rest is the
  // JSON library's own text.
  const auto broken = read_page_call(R"({"cmd": "get_platform")");
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("invalid command message: [json.exception.parse_error")) << broken.error();
}

// The arguments object is the first level: 128 levels pass, 129 do not, by either check.
TEST(ReadPageCall, ArgumentsMayNestUpToTheLimit) {
  const auto message = [](std::size_t inner) {
    return R"({"cmd": "get_platform", "args": {"value": )" + nested_arrays(inner) + "}}";
  };
  // 127 arrays inside the object make 128 levels, which pass; the message with 128 arrays makes
  // 129 and is refused.
  auto at_limit = read_page_call(message(MAX_ARGUMENT_DEPTH - 1));
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_FALSE(nested_deeper_than(at_limit->args, MAX_ARGUMENT_DEPTH));
  EXPECT_EQ(read_page_call(message(MAX_ARGUMENT_DEPTH)), std::unexpected(arguments_too_deep_text()));
  EXPECT_TRUE(nested_deeper_than(PageJson::parse("{\"value\": " + nested_arrays(MAX_ARGUMENT_DEPTH) + "}"),
                                 MAX_ARGUMENT_DEPTH));
  // A bare number opens no level, so it is not deeper even than 0.
  EXPECT_FALSE(nested_deeper_than(PageJson(5), 0));
}

// JSON.stringify writes half a surrogate pair as an escape; it is read as U+FFFD.
TEST(ReadPageCall, LoneSurrogatesAreReadAsTheReplacementCharacter) {
  auto call = read_page_call(R"({"cmd": "add_custom_word", "args": {"word": "a\ud83d b \ud83d\ude00"}})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args["word"], "a\xEF\xBF\xBD b \xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace corva::platform
