/*
 * Keeps the registered shortcuts in one list and calls their handlers when a key event arrives,
 * either from the desktop portal or as a command-line action. Both paths end in deliver, which
 * looks the entry up by its purpose id. With a portal, each change to the list schedules one idle
 * callback that hands the whole list over; without one, registering only fills the list, and the
 * actions do the rest. The list, the listener and the pending flag have no lock, so all of it
 * belongs on the main loop's thread.
 */
#include "platform/wayland/wayland_shortcuts.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/wayland/portal_shortcuts.hpp"
#include "platform/wayland/shortcut_actions.hpp"
#include "util/log.hpp"

namespace corva::platform::wayland {
namespace {

constexpr std::string_view kLogTarget = "corva_vexa_lib::hotkey";

// The purpose's id is the key, unique within the list; the shortcut's keys are not checked for
// duplicates.
struct Entry {
  Shortcut shortcut;
  ShortcutPurpose purpose;
  ShortcutHandler handler;
};

class WaylandShortcuts final : public GlobalShortcuts, public std::enable_shared_from_this<WaylandShortcuts> {
 public:
  WaylandShortcuts(std::string program, DesktopFamily family) : program_(std::move(program)), family_(family) {}

  // Must run after make_shared has finished: in the constructor weak_from_this would still be
  // empty and the callbacks would find no object.
  void use_portal(GDBusConnection* bus) {
    // The portal object is owned by this one, so a strong pointer in its callbacks would form a
    // cycle and keep both alive.
    std::weak_ptr<WaylandShortcuts> weak = weak_from_this();
    portal_ = std::make_unique<PortalShortcuts>(
        bus,
        [weak](const std::string& id, ShortcutState state) {
          if (auto self = weak.lock()) self->deliver(id, state);
        },
        [weak](const ShortcutBindingReport& report) {
          if (auto self = weak.lock(); self && self->listener_) self->listener_(report);
        });
  }

  std::expected<void, std::string> unregister_all() override {
    // The portal is not told here. If the same shortcuts are registered again before the idle
    // callback runs, bind_now sees no change and the portal's bindings stay as they are.
    entries_.clear();
    schedule_bind();
    return {};
  }

  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    // Without a described purpose the shortcut's own text serves as id and description, so
    // deliver_action reaches such an entry only if that text equals one of the fixed ids.
    return register_described_shortcut(shortcut, {shortcut.text(), shortcut.text()}, std::move(handler));
  }

  std::expected<void, std::string> register_described_shortcut(const Shortcut& shortcut, const ShortcutPurpose& purpose,
                                                               ShortcutHandler handler) override {
    if (find(purpose.id) != nullptr) return std::unexpected("the shortcut " + purpose.id + " is registered already");
    entries_.push_back({shortcut, purpose, std::move(handler)});
    schedule_bind();
    return {};
  }

  ShortcutDelivery delivery() const override {
    return portal_ ? ShortcutDelivery::Desktop : ShortcutDelivery::Commands;
  }

  void set_binding_listener(ShortcutBindingListener listener) override { listener_ = std::move(listener); }

  std::vector<std::string> command_binding_lines(const Shortcut& primary) const override {
    const Entry* cancel = find(kCancelShortcutId);
    // The lines may be asked for before a cancel shortcut is registered; ctrl+escape then stands
    // in for it.
    const Shortcut cancel_keys = cancel ? cancel->shortcut : parse_shortcut("ctrl+escape").value_or(Shortcut{});
    return wayland::command_binding_lines(family_, primary, cancel_keys, program_);
  }

  bool deliver_action(ShortcutAction action) override {
    switch (action) {
      case ShortcutAction::Press: return deliver(kPrimaryShortcutId, ShortcutState::Pressed);
      case ShortcutAction::Release: return deliver(kPrimaryShortcutId, ShortcutState::Released);
      case ShortcutAction::Toggle: return deliver(kPrimaryShortcutId, ShortcutState::Toggled);
      case ShortcutAction::Cancel:
        // One command stands for a whole key tap, so the handler gets the press and then the
        // release; the release is sent only if the press found an entry.
        return deliver(kCancelShortcutId, ShortcutState::Pressed) &&
               deliver(kCancelShortcutId, ShortcutState::Released);
    }
    return false;
  }

 private:
  const Entry* find(std::string_view id) const {
    auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.purpose.id == id; });
    return found == entries_.end() ? nullptr : &*found;
  }

  // Returns whether an entry with this id exists, not what its handler made of the event.
  bool deliver(std::string_view id, ShortcutState state) {
    const Entry* entry = find(id);
    if (entry == nullptr) return false;
    // A copy: the handler may change the registrations.
    auto handler = entry->handler;
    // Copied for the same reason: entry points into entries_, and a handler that clears or extends
    // the list would leave it dangling.
    const Shortcut shortcut = entry->shortcut;
    handler(shortcut, state);
    return true;
  }

  // The registration procedure's unregister and registers come one after the other on the main
  // loop: the portal session is made once they are done, for all of them together.
  void schedule_bind() {
    // While a callback is pending, further changes need no other: it reads the list when it runs.
    // An unregister followed by two registers thus leads to one bind with two shortcuts.
    if (!portal_ || bind_pending_) return;
    bind_pending_ = true;
    // GLib carries only a raw pointer, so the weak pointer lives on the heap and the destroy
    // function below frees it, whether the callback ran or its source was removed. Being weak, it
    // lets the object go away before the loop is idle.
    auto* weak = new std::weak_ptr<WaylandShortcuts>(weak_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          if (auto self = static_cast<std::weak_ptr<WaylandShortcuts>*>(data)->lock()) self->bind_now();
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<WaylandShortcuts>*>(data); });
  }

  void bind_now() {
    // Cleared first, so that a registration made from here on can schedule another pass.
    bind_pending_ = false;
    std::vector<PortalShortcut> wanted;
    for (const auto& entry : entries_)
      wanted.push_back({entry.purpose.id, entry.purpose.description, freedesktop_trigger(entry.shortcut)});
    // Compares id, description and trigger in list order with what was last handed over. Handlers
    // are left out, since deliver looks them up at the time of the event; replacing only a handler
    // needs no new bind.
    if (bound_ && *bound_ == wanted) return;
    bound_ = wanted;
    util::log::info(kLogTarget, "Asking the desktop to bind {} global shortcuts", wanted.size());
    portal_->bind(std::move(wanted));
  }

  std::string program_;
  DesktopFamily family_;
  std::vector<Entry> entries_;
  std::unique_ptr<PortalShortcuts> portal_;
  ShortcutBindingListener listener_;
  bool bind_pending_ = false;
  std::optional<std::vector<PortalShortcut>> bound_;
};

}  // namespace

std::shared_ptr<GlobalShortcuts> wayland_global_shortcuts(GDBusConnection* bus, bool use_portal, std::string program,
                                                          std::string current_desktop) {
  auto shortcuts = std::make_shared<WaylandShortcuts>(std::move(program), desktop_family(current_desktop));
  // Without the portal the object is still complete: delivery() then reports Commands, and
  // deliver_action works in both cases.
  if (use_portal && bus != nullptr) shortcuts->use_portal(bus);
  return shortcuts;
}

std::shared_ptr<GlobalShortcuts> system_wayland_shortcuts() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const bool portal = bus != nullptr && portal_offers_global_shortcuts(bus);
  if (!portal)
    util::log::warn(kLogTarget,
                    "This Wayland desktop has no global shortcut service: the hotkey works through command-line "
                    "actions bound in the desktop's keyboard settings");
  std::optional<std::filesystem::path> executable;
  // When the path cannot be found, executable stays empty and the binding lines use the bare
  // program name.
  if (auto path = current_executable_path()) executable = std::move(*path);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  auto shortcuts =
      wayland_global_shortcuts(bus, portal, hotkey_program_beside(executable), desktop != nullptr ? desktop : "");
  if (bus != nullptr) g_object_unref(bus);
  return shortcuts;
}

}  // namespace corva::platform::wayland
