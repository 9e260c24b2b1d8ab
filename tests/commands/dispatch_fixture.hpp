/*
 * Lets a test send a command and inspect what comes back. pending_reply ties a Reply to a future
 * and a delivery counter, and call() passes one through the dispatcher and blocks until the
 * outcome arrives. The context is put together from the public members on request, so a test sets
 * them before it dispatches.
 */
#pragma once
// A dispatcher with its own command worker and async runtime, and replies collected as futures.

#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "util/async_runtime.hpp"

namespace corva::commands::testing {

// The counter is shared with the reply's callback, so it stays readable after the reply has been
// moved away.
struct PendingReply {
  Reply reply;
  std::shared_ptr<int> deliveries;
  std::future<Outcome> outcome;
};

inline PendingReply pending_reply(std::string command) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto deliveries = std::make_shared<int>(0);
  auto future = promise->get_future();
  Reply reply(std::move(command), [promise, deliveries](Outcome outcome) {
    // A second set_value would throw, so later deliveries are only counted. The count goes up
    // before the promise is set, which makes it current once outcome.get() returns.
    if (++*deliveries == 1) promise->set_value(std::move(outcome));
  });
  return {std::move(reply), deliveries, std::move(future)};
}

class DispatchFixture {
 public:
  // The context callback captures this, so the fixture has to stay at its address.
  explicit DispatchFixture(CommandTable table)
      : dispatcher_(
            std::move(table), [this](std::string_view label) { return context_for(label); }, worker_, async_) {}

  // Dispatches and waits for the outcome; nullopt when the name is unknown.
  [[nodiscard]] std::optional<Outcome> call(std::string_view command, const platform::PageJson& args,
                                            std::string_view label = "settings") {
    auto pending = pending_reply(std::string(command));
    if (!dispatcher_.dispatch(command, args, label, pending.reply)) return std::nullopt;
    return pending.outcome.get();
  }

  Dispatcher& dispatcher() { return dispatcher_; }
  util::AsyncRuntime& worker() { return worker_; }
  util::AsyncRuntime& async() { return async_; }

  std::shared_ptr<CoordinatorState> coordinator;
  std::shared_ptr<core::EventBus> event_bus;
  platform::WebviewShell* app = nullptr;

 private:
  CommandContext context_for(std::string_view label) const {
    CommandContext ctx;
    ctx.coordinator_state = coordinator;
    ctx.event_bus_state = event_bus;
    ctx.app = app;
    ctx.window_label = std::string(label);
    return ctx;
  }

  // Declared before the dispatcher, stopped after it.
  util::AsyncRuntime worker_{1};
  util::AsyncRuntime async_{2};
  Dispatcher dispatcher_;
};

}  // namespace corva::commands::testing
