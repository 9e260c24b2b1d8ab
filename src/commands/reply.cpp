/*
 * Keeps the delivery function and an answered flag in one block shared by the copies of a Reply.
 * The first send to flip the flag delivers its outcome; if the last copy goes with the flag still
 * false, the block's destructor delivers a rejection.
 */
#include "commands/reply.hpp"

#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "util/log.hpp"

namespace corva::commands {

constexpr std::string_view kLogTarget = "corva_vexa_lib::commands";

struct Reply::Channel {
  Channel(std::string name, Deliver fn) : command(std::move(name)), deliver(std::move(fn)) {}
  ~Channel() {
    if (!answered.exchange(true)) {
      util::log::warn(kLogTarget, "Command {} ended without a reply", command);
      deliver(std::unexpected(fmt::format("Command {} ended without a reply", command)));
    }
  }
  // A copied channel would have a flag of its own and could deliver a second outcome.
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};
};

Reply::Reply(std::string command, Deliver deliver)
    : channel_(std::make_shared<Channel>(std::move(command), std::move(deliver))) {}

bool Reply::send(Outcome outcome) const {
  // The exchange sets the flag and returns its old value in one step, so of two threads sending at
  // once only one sees false.
  if (channel_->answered.exchange(true)) {
    util::log::warn(kLogTarget, "Command {} answered twice; the second outcome is dropped", channel_->command);
    return false;
  }
  channel_->deliver(std::move(outcome));
  return true;
}

bool Reply::answered() const { return channel_->answered.load(); }

}  // namespace corva::commands
