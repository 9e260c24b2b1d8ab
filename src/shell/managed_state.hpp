#pragma once
// The shared objects the shell keeps in the webview shell's managed state, looked up by type:
// the event bus (`eventBusState`), the coordinator behind its lock (`coordinatorState`), the
// missing-permission list, the tray handle and the exit permission.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/event_bus.hpp"
#include "delivery/coordinator.hpp"
#include "platform/webview_shell.hpp"
#include "util/poisonable.hpp"

namespace corva::shell {

// coordinatorState: the one lock around the coordinator (not re-entrant; poisoned when a holder
// fails with an exception).
using CoordinatorLock = util::Poisonable<std::unique_ptr<delivery::ApplicationCoordinator>>;
using SharedCoordinator = std::shared_ptr<CoordinatorLock>;

// eventBusState is core::EventBus itself.

struct MissingPermissionsState {
  std::mutex mutex;
  std::vector<std::string> names;
};

struct TrayHandleState {
  std::shared_ptr<platform::Tray> tray;
};

struct ExitPermissionState {
  std::shared_ptr<std::atomic<bool>> allow_exit;
};

}  // namespace corva::shell

namespace corva::shell {

// The coordinator's service registry, kept for the audio-mute safeguard at the end of the run
// (it needs no coordinator lock).
struct ServiceRegistryState {
  delivery::SharedRegistry registry;
};

}  // namespace corva::shell
