// The dispatcher's rejections of arguments, through the real command table's parameters: a call
// whose arguments pass reaches the command, whose work is replaced here by one that says so.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "dispatch_fixture.hpp"

namespace corva::commands {
namespace {

using json = platform::PageJson;

// None leaves both state pointers null, Coordinator sets the first, and Both adds the event bus.
enum class States { None, Coordinator, Both };

// One call and the exact answer it must get. args is JSON text that is parsed only when the test
// runs, so a malformed literal throws there and not at compile time.
struct ArgCase {
  const char* command;
  const char* args;
  States states;
  // Empty: the arguments pass.
  std::string rejection;
};

// Both names appear twice in the text, so the argument order matters: key, command, command, key.
// For "value" and "update_setting" it ends in "command update_setting missing required key value".
// The key is given in the page's camelCase spelling.
std::string missing(const char* key, const char* command) {
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command,
                     key);
}

// The reason goes in unchanged, so it must bring its own backticks and quotes around the offending
// value.
std::string invalid(const char* key, const char* command, const char* reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The field is the parameter's camelCase name, such as coordinatorState, not the C++ type.
std::string not_managed(const char* field, const char* command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
      command);
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ArgCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ArgCase& c, std::ostream* out) { *out << c.command << " " << c.args; }

// Handed back as an error and not as a result, so that passing and rejected calls have the same
// form and one comparison serves both.
constexpr const char* kReached = "the command ran";

// Replaces the work of each command but relies on install leaving the parameter lists alone, since
// those are what the cases examine.
CommandTable table_with_probe_work() {
  auto table = application_command_table();
  // The names are gathered first so that install does not change the table while specs() is being
  // walked.
  std::vector<std::string_view> names;
  for (const auto& spec : table.specs()) names.push_back(spec.name);
  for (auto name : names)
    table.install(name, [](const platform::PageJson&, const CommandContext&) -> Outcome {
      return std::unexpected(std::string(kReached));
    });
  return table;
}

class ArgumentRejection : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentRejection, RejectsBeforeTheCommandRuns) {
  const ArgCase& c = GetParam();
  testing::DispatchFixture fixture(table_with_probe_work());
  // The states may be set after the fixture is built, because its context reads these members when
  // the dispatcher asks for one.
  if (c.states != States::None) fixture.coordinator = std::make_shared<CoordinatorState>();
  if (c.states == States::Both) fixture.event_bus = std::make_shared<core::EventBus>();
  const auto outcome = fixture.call(c.command, json::parse(c.args));
  // No value means that the table does not know the name, which points to a misspelt case and not
  // to a rejection.
  ASSERT_TRUE(outcome.has_value());
  // An empty rejection marks a call that passes, and the probe's text is then the expected error.
  const std::string expected = c.rejection.empty() ? std::string(kReached) : c.rejection;
  EXPECT_EQ(*outcome, Outcome(std::unexpected(expected)));
}

// Parameters are checked in table order and the first failure answers: update_setting with {} and
// no coordinator reports the state, not the missing key. Spelling is exact, so new_binding does
// not stand in for newBinding, and an array has no keys at all. Unknown keys are ignored. limit,
// offset and details may be absent or null; null also passes as the value of update_setting but
// not as a word. Errors inside a list or struct name the outer key, so a bad auto_paste is
// reported under settings.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentRejection,
    ::testing::Values(
        // A required key missing, including one the page spells in snake_case.
        ArgCase{"update_setting", R"({"key": "hotkey"})", States::Coordinator, missing("value", "update_setting")},
        ArgCase{"update_setting", R"({"value": 1})", States::Coordinator, missing("key", "update_setting")},
        ArgCase{"change_binding", R"({"new_binding": "ctrl+k"})", States::Both,
                missing("newBinding", "change_binding")},
        ArgCase{"get_model_path", R"([])", States::None, missing("modelId", "get_model_path")},
        ArgCase{"download_model", R"({"modelId": "small", "url": "https://x"})", States::None,
                missing("filename", "download_model")},
        // Present but ill-typed.
        ArgCase{"update_setting", R"({"key": 5, "value": 1})", States::Coordinator,
                invalid("key", "update_setting", "invalid type: integer `5`, expected a string")},
        ArgCase{"set_autopaste", R"({"value": "yes"})", States::Coordinator,
                invalid("value", "set_autopaste", "invalid type: string \"yes\", expected a boolean")},
        ArgCase{"add_custom_word", R"({"word": null})", States::Coordinator,
                invalid("word", "add_custom_word", "invalid type: null, expected a string")},
        ArgCase{"update_custom_words", R"({"words": "a"})", States::Coordinator,
                invalid("words", "update_custom_words", "invalid type: string \"a\", expected a sequence")},
        ArgCase{"update_custom_words", R"({"words": ["a", 1]})", States::Coordinator,
                invalid("words", "update_custom_words", "invalid type: integer `1`, expected a string")},
        ArgCase{"get_history", R"({"limit": -1})", States::None,
                invalid("limit", "get_history", "invalid value: integer `-1`, expected usize")},
        ArgCase{"get_history", R"({"limit": 2.5})", States::None,
                invalid("limit", "get_history", "invalid type: floating point `2.5`, expected usize")},
        ArgCase{"get_history", R"({"offset": "3"})", States::None,
                invalid("offset", "get_history", "invalid type: string \"3\", expected usize")},
        ArgCase{"emit_critical_error", R"({"title": "t", "message": "m", "details": 5})", States::None,
                invalid("details", "emit_critical_error", "invalid type: integer `5`, expected a string")},
        ArgCase{"save_settings", R"({"settings": 3})", States::Coordinator,
                invalid("settings", "save_settings", "invalid type: integer `3`, expected struct AppSettings")},
        ArgCase{"save_settings", R"({"settings": {"auto_paste": "yes"}})", States::Coordinator,
                invalid("settings", "save_settings", "invalid type: string \"yes\", expected a boolean")},
        // Injected states are obtained in the table's order, never from the page.
        ArgCase{"get_settings", R"({"coordinatorState": {}})", States::None,
                not_managed("coordinatorState", "get_settings")},
        ArgCase{"update_setting", R"({})", States::None, not_managed("coordinatorState", "update_setting")},
        ArgCase{"update_global_hotkey", R"({"newHotkey": "alt+k", "eventBusState": 1})", States::Coordinator,
                not_managed("eventBusState", "update_global_hotkey")},
        ArgCase{"update_global_hotkey", R"({})", States::Coordinator, missing("newHotkey", "update_global_hotkey")},
        // Arguments that pass.
        ArgCase{"update_setting", R"({"key": "hotkey", "value": null, "other": 1})", States::Coordinator, ""},
        ArgCase{"get_history", R"({})", States::None, ""},
        ArgCase{"get_history", R"({"limit": null, "offset": 0})", States::None, ""},
        ArgCase{"emit_critical_error", R"({"title": "t", "message": "m"})", States::None, ""},
        ArgCase{"emit_critical_error", R"({"title": "t", "message": "m", "details": null})", States::None, ""},
        ArgCase{"save_settings", R"({"settings": {}})", States::Coordinator, ""},
        ArgCase{"update_global_hotkey", R"({"newHotkey": "alt+k"})", States::Both, ""},
        ArgCase{"debug_set_available_update", R"({})", States::None, ""}));

}  // namespace
}  // namespace corva::commands
