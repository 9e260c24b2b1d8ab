/*
 * Writes a JSON value as text that names the type of each value, calling itself once per nesting
 * level for arrays and objects.
 */
#include "commands/json_debug.hpp"

#include <fmt/format.h>

#include "util/rust_forms.hpp"

namespace corva::commands {

std::string json_debug(const platform::PageJson& value) {
  using Type = platform::PageJson::value_t;
  switch (value.type()) {
    case Type::null: return "Null";
    case Type::boolean: return fmt::format("Bool({})", value.get<bool>());
    // The library's parser stores negative and non-negative integers as different types. Reading
    // each in its own type keeps the full range, and both print alike, as Number(-3) and
    // Number(3).
    case Type::number_integer: return fmt::format("Number({})", value.get<std::int64_t>());
    case Type::number_unsigned: return fmt::format("Number({})", value.get<std::uint64_t>());
    case Type::number_float: return fmt::format("Number({})", util::debug_f64(value.get<double>()));
    case Type::string: return fmt::format("String({})", util::debug_str(value.get_ref<const std::string&>()));
    case Type::array: {
      std::vector<std::string> items;
      for (const auto& item : value) items.push_back(json_debug(item));
      return "Array " + util::debug_list(items);
    }
    case Type::object: {
      std::string out = "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += util::debug_str(key) + ": " + json_debug(member);
      }
      return out + "}";
    }
    // Reached for the library's binary and discarded values.
    default: return "Null";
  }
}

}  // namespace corva::commands
