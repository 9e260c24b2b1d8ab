#pragma once
// One session of the desktop portal's GlobalShortcuts interface on the session bus: binds a set of
// shortcuts (each with its description and preferred trigger), reports what the desktop bound,
// and turns its Activated and Deactivated signals into presses and releases. Main thread only:
// the bus's signals and replies arrive on the default main context.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/global_shortcut.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace corva::platform::wayland {

struct PortalShortcut {
  std::string id;
  std::string description;
  std::string preferred_trigger;  // freedesktop format, "ALT+space"
  bool operator==(const PortalShortcut&) const = default;
};

// True when the session bus's portal offers org.freedesktop.portal.GlobalShortcuts.
bool portal_offers_global_shortcuts(GDBusConnection* bus);

class PortalShortcuts {
 public:
  using Activation = std::function<void(const std::string& id, ShortcutState state)>;

  PortalShortcuts(GDBusConnection* bus, Activation on_activation, ShortcutBindingListener on_report);
  ~PortalShortcuts();
  PortalShortcuts(const PortalShortcuts&) = delete;
  PortalShortcuts& operator=(const PortalShortcuts&) = delete;

  // Closes the session in force and, unless `shortcuts` is empty, opens one with them. The
  // desktop's answer for each shortcut arrives later through the report listener.
  void bind(std::vector<PortalShortcut> shortcuts);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corva::platform::wayland
