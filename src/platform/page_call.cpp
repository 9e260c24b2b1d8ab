/*
 * Turns a page's message text into a PageCall in three steps: a nesting check on the raw text, the
 * parse, and a check of the object's shape. Each refusal comes back as a reply text with the same
 * prefix. nested_deeper_than applies a depth limit to a value that is already parsed.
 */
#include "platform/page_call.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "util/json_text.hpp"

namespace corva::platform {
namespace {

constexpr std::string_view kInvalidMessage = "invalid command message: ";

std::unexpected<std::string> invalid_message(std::string_view reason) {
  return std::unexpected(std::string(kInvalidMessage).append(reason));
}

}  // namespace

std::string arguments_too_deep_text() {
  return fmt::format("{}arguments nested deeper than {} levels", kInvalidMessage, MAX_ARGUMENT_DEPTH);
}

std::expected<PageCall, std::string> read_page_call(std::string_view message_text) {
  // The message object is one level above its arguments.
  if (util::json_nesting_depth(message_text) > MAX_ARGUMENT_DEPTH + 1)
    return std::unexpected(arguments_too_deep_text());
  PageJson message;
  try {
    // Lone surrogate escapes are replaced first, so the parser does not meet them.
    message = PageJson::parse(util::replace_lone_surrogate_escapes(message_text));
  } catch (const PageJson::exception& error) {  // a syntax error, or a number out of range (1e400)
    return invalid_message(error.what());
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return invalid_message("expected an object with a `cmd` name");
  PageCall call{message["cmd"].get<std::string>(), PageJson::object()};
  // Moves the arguments out of the message, which is dropped afterwards, rather than copying them
  // level by level.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = std::move(*args);
  return call;
}

// Keeps its own stack of values and their levels. With a limit of 1, [1] passes, while [[1]] is
// too deep because the inner array is at level 2.
bool nested_deeper_than(const PageJson& value, std::size_t limit) {
  std::vector<std::pair<const PageJson*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [current, level] = pending.back();
    pending.pop_back();
    // Scalars add no level, so they are skipped before the limit is tested.
    if (!current->is_structured()) continue;
    if (level > limit) return true;
    for (const auto& child : *current) pending.emplace_back(&child, level + 1);
  }
  return false;
}

}  // namespace corva::platform
