#pragma once
// The global shortcuts of a Wayland session, where no program may grab keys: the desktop portal's
// GlobalShortcuts service where the desktop offers it, and in every case the command-line actions
// on the running instance (`corvane --hotkey-press`, ...), which a desktop without that service
// binds to keys in its own settings.

#include <memory>
#include <string>

#include "platform/global_shortcut.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace corva::platform::wayland {

// Through the portal on `bus` when `use_portal`, else through the actions only. `program` is the
// path the binding lines run (corvane-hotkey's); `current_desktop` is XDG_CURRENT_DESKTOP. Main thread only.
std::shared_ptr<GlobalShortcuts> wayland_global_shortcuts(GDBusConnection* bus, bool use_portal, std::string program,
                                                          std::string current_desktop);

// The session's form: the portal on the session bus when it offers GlobalShortcuts.
std::shared_ptr<GlobalShortcuts> system_wayland_shortcuts();

}  // namespace corva::platform::wayland
