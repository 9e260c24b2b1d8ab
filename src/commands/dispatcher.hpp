#pragma once
// The command dispatcher: the page bridge hands it every command message of a page. It matches
// the name, takes the arguments, runs the command where its table entry says and delivers one
// outcome on the reply channel.

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "commands/reply.hpp"
#include "util/async_runtime.hpp"

namespace corva::commands {

// The injected parameters as registered at the time of the call, for the calling window.
using ContextSource = std::function<CommandContext(std::string_view window_label)>;

class Dispatcher {
 public:
  // `worker` runs the waiting commands one after another (a runtime of one thread); `async` is
  // the shared async runtime.
  Dispatcher(CommandTable table, ContextSource context_source, util::AsyncRuntime& worker, util::AsyncRuntime& async);

  // False when the name is not in the table (or its entry has no work): the message is left
  // unanswered and the bridge rejects the call with unknown_command_text. Otherwise the reply
  // receives exactly one outcome: before this returns for main commands and for rejected
  // arguments, later for the others.
  bool dispatch(std::string_view command, const platform::PageJson& args, std::string_view window_label, Reply reply);

  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  ContextSource context_source_;
  util::AsyncRuntime& worker_;
  util::AsyncRuntime& async_;
};

// "Command NAME not found".
std::string unknown_command_text(std::string_view command);

}  // namespace corva::commands
