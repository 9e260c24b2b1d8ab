#pragma once
// The reply channel of one command call: it accepts exactly one outcome. Copies share the
// channel; further outcomes are dropped, and a channel dropped unanswered rejects the call, so
// a page's promise never hangs.

#include <functional>
#include <memory>
#include <string>

#include "commands/command_declaration.hpp"

namespace corva::commands {

class Reply {
 public:
  using Deliver = std::function<void(Outcome)>;

  Reply(std::string command, Deliver deliver);

  // True when this outcome was delivered, false when the call had already been answered.
  bool send(Outcome outcome) const;
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

}  // namespace corva::commands
