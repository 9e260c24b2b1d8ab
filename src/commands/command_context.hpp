#pragma once
// The parameters the dispatcher injects into a command: never read from the page's arguments.

#include <memory>
#include <string>

#include "core/event_bus.hpp"
#include "delivery/coordinator.hpp"
#include "platform/webview_shell.hpp"
#include "util/poisonable.hpp"

namespace corva::commands {

// The shared coordinator behind its one lock (registered by the set-up).
using CoordinatorState = util::Poisonable<std::unique_ptr<delivery::ApplicationCoordinator>>;

struct CommandContext {
  // The application handle; lives as long as the process.
  platform::WebviewShell* app = nullptr;
  // Empty until the set-up has registered the state.
  std::shared_ptr<CoordinatorState> coordinator_state;
  std::shared_ptr<core::EventBus> event_bus_state;
  // The label of the window whose page sent the command.
  std::string window_label;
};

}  // namespace corva::commands
