/*
 * Builds the checked argument object of a command by walking its parameter list in order and
 * stopping at the first parameter that cannot be had. Injected parameters are only tested for
 * presence and add nothing to the result. JSON parameters are looked up by key, checked according
 * to their kind and stored in the form the check returns. The checks give a bare reason, and the
 * key and command name are put around it on the way out. Keys that the list does not name are left
 * out of the result.
 */
#include "commands/command_args.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "core/settings_json.hpp"
#include "core/settings_json_values.hpp"

namespace corva::commands {
namespace {

using Checked = std::expected<platform::PageJson, std::string>;
using core::json_values::invalid_type;

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Key and command appear twice in the text: key `id` of command `open` gives "invalid args `id`
// for command `open`: command open missing required key id".
std::string missing_key(std::string_view key, std::string_view command) {
  return invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
}

std::string state_not_managed(Injected param, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command",
      injected_name(param), command);
}

bool is_managed(Injected param, const CommandContext& ctx) {
  switch (param) {
    case Injected::App: return true;  // the application handle is always there
    case Injected::CoordinatorState: return ctx.coordinator_state != nullptr;
    case Injected::EventBusState: return ctx.event_bus_state != nullptr;
  }
  return false;
}

// The order of the tests matters, because is_number_integer() is also true for unsigned values.
// Parsed from text, 5 is stored unsigned and passes, -3 reaches the second test and is named in
// the error, and 2.5 falls through to the type error.
Checked check_non_negative_integer(const platform::PageJson& value) {
  if (value.is_number_unsigned()) return platform::PageJson(value.get<std::uint64_t>());
  if (value.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected usize", value.get<std::int64_t>()));
  }
  return std::unexpected(invalid_type(value, "usize"));
}

// The value in its checked form, or the JSON reader's reason why it does not fit.
Checked check_value(ArgKind kind, const platform::PageJson& ordered) {
  namespace values = core::json_values;
  switch (kind) {
    case ArgKind::AnyValue: return ordered;
    case ArgKind::String: {
      auto text = values::read_text(ordered);
      if (!text) return std::unexpected(text.error());
      return platform::PageJson(*text);
    }
    case ArgKind::Boolean: {
      auto flag = values::read_bool(ordered);
      if (!flag) return std::unexpected(flag.error());
      return platform::PageJson(*flag);
    }
    case ArgKind::StringList: {
      auto list = values::read_text_list(ordered);
      if (!list) return std::unexpected(list.error());
      return platform::PageJson(*list);
    }
    case ArgKind::NonNegativeInteger: return check_non_negative_integer(ordered);
    case ArgKind::Settings: {
      // Reading into the record and writing it back means the handler gets the record's own JSON
      // form, not the object the page sent.
      auto record = core::from_json_value(ordered);
      if (!record) return std::unexpected(record.error().message);
      return core::to_json(*record);
    }
  }
  return std::unexpected(std::string("unknown argument kind"));
}

}  // namespace

std::expected<platform::PageJson, std::string> extract_arguments(const CommandSpec& spec,
                                                                 const platform::PageJson& args,
                                                                 const CommandContext& ctx) {
  platform::PageJson checked = platform::PageJson::object();
  for (const Param& param : spec.params) {
    if (const auto* injected = std::get_if<Injected>(&param)) {
      if (!is_managed(*injected, ctx)) return std::unexpected(state_not_managed(*injected, spec.name));
      continue;
    }
    const auto& arg = std::get<JsonArg>(param);
    const std::string key(arg.key);
    // Arguments that are not an object, such as null, count as having no keys. Commands without
    // required keys therefore still succeed, and args[key] is read only once the key is known to
    // exist, which the const lookup requires.
    const bool present = args.is_object() && args.contains(key);
    // A null for an optional key is treated like an absent one and leaves no entry in the result.
    // A null for a required key goes on to the check, where AnyValue accepts it.
    if (!present || (arg.optional && args[key].is_null())) {
      if (arg.optional) continue;
      return std::unexpected(missing_key(arg.key, spec.name));
    }
    auto value = check_value(arg.kind, args[key]);
    if (!value) return std::unexpected(invalid_args(arg.key, spec.name, value.error()));
    checked[key] = std::move(*value);
  }
  return checked;
}

}  // namespace corva::commands
