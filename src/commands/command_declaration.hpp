#pragma once
// One entry of the command table: its name, its parameters in the order they are obtained,
// where it runs and its work.

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_context.hpp"
#include "platform/webview_shell.hpp"

namespace corva::commands {

// Success carries one JSON value (null for nothing); failure one plain error text.
using Outcome = std::expected<platform::PageJson, std::string>;

// `args` holds only the table's JSON arguments, already checked: required ones present with
// their type, optional ones only when given, the settings record read with its defaults.
using Handler = Outcome (*)(const platform::PageJson& args, const CommandContext& ctx);

enum class Injected { App, CoordinatorState, EventBusState };

enum class ArgKind {
  String,
  Boolean,
  AnyValue,
  NonNegativeInteger,
  StringList,
  Settings,
};

struct JsonArg {
  std::string_view key;  // camelCase, as the page sends it
  ArgKind kind;
  bool optional = false;

  bool operator==(const JsonArg&) const = default;
};

using Param = std::variant<Injected, JsonArg>;

enum class Placement {
  Main,    // inside the dispatcher call, on the calling (main) thread
  Worker,  // waits (coordinator lock, permission answer): on the command worker, in order
  Async,   // on the async runtime
};

struct CommandSpec {
  std::string_view name;
  std::vector<Param> params;
  Placement placement;
  Handler handler = nullptr;  // installed by the command families (CommandTable::install)
};

// The name under which an injected parameter is reported ("coordinatorState", ...).
std::string_view injected_name(Injected param);

}  // namespace corva::commands
