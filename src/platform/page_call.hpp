#pragma once
// A page's command message as the bridge receives it, JSON text of the form
// {"cmd": NAME, "args": {...}}, and the limit on how deeply its arguments may nest.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/webview_shell.hpp"

namespace corva::platform {

// Deeper arguments are refused: copying and writing a JSON value recurse once per level.
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 128;

struct PageCall {
  std::string command;
  PageJson args;  // an object; absent or null arguments give the empty object
};

// The call, or the reply text that names why the message is refused: arguments nested deeper
// than MAX_ARGUMENT_DEPTH (refused before the text is parsed), text that is not JSON, or no
// `cmd` name. A lone UTF-16 surrogate in a string is read as U+FFFD.
[[nodiscard]] std::expected<PageCall, std::string> read_page_call(std::string_view message_text);

// True when `value` nests arrays and objects deeper than `limit` levels, the value itself being
// the first; walks without recursion.
[[nodiscard]] bool nested_deeper_than(const PageJson& value, std::size_t limit);

// "invalid command message: arguments nested deeper than 128 levels".
[[nodiscard]] std::string arguments_too_deep_text();

}  // namespace corva::platform
