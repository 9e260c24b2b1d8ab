/*
 * Tells a listener whether a status notifier host is present on the session bus, and again
 * whenever that may have changed. An appearing watcher name or a host signal starts an
 * asynchronous property read whose reply goes to the listener; a vanished name reports false
 * directly. Every registration and pending read owns its own heap-allocated Handle to the shared
 * listener, so a late reply never touches the destroyed watch.
 */
#include <gio/gio.h>

#include <memory>
#include <utility>

#include "platform/tray_host.hpp"

namespace corva::platform {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The watcher's name on the bus and its host signals; each owner change or host signal reads
// IsStatusNotifierHostRegistered again. Replies that come after the watch ended are dropped.
class StatusNotifierHostWatch final : public TrayHostWatch {
 public:
  // GDBus runs the callbacks in the thread-default main context of the constructing thread, so
  // that context must be iterated for the listener to hear anything.
  StatusNotifierHostWatch(GDBusConnection* bus, TrayHostListener listener)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), alive_(std::make_shared<Alive>(Alive{std::move(listener)})) {
    // GLib also calls one of the two callbacks for the state at the start, so no separate first
    // read is needed.
    name_watch_ = g_bus_watch_name_on_connection(bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                                 on_vanished, new Handle(alive_), delete_handle);
    const char* signals[] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
    for (int i = 0; i < 2; ++i)
      subscriptions_[i] = g_dbus_connection_signal_subscribe(bus_, kWatcher, kWatcher, signals[i], kWatcherPath,
                                                             nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_host_signal,
                                                             new Handle(alive_), delete_handle);
  }

  ~StatusNotifierHostWatch() override {
    // Cleared before anything else, so that a reply still in flight finds no listener. There is no
    // lock around it: destroy the watch on the thread that runs its callbacks.
    alive_->listener = nullptr;
    g_bus_unwatch_name(name_watch_);
    for (guint subscription : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, subscription);
    g_object_unref(bus_);
  }

  StatusNotifierHostWatch(const StatusNotifierHostWatch&) = delete;
  StatusNotifierHostWatch& operator=(const StatusNotifierHostWatch&) = delete;

 private:
  struct Alive {
    TrayHostListener listener;
  };
  using Handle = std::shared_ptr<Alive>;

  static void delete_handle(gpointer data) { delete static_cast<Handle*>(data); }

  static void report(const Handle& alive, bool present) {
    if (alive->listener) alive->listener(present);
  }

  static void read_host(GDBusConnection* bus, const Handle& alive) {
    // No cancellable is passed, so the call completes even after the watch is gone; its own Handle
    // keeps Alive valid until then.
    g_dbus_connection_call(
        bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes over the Handle made for this call, which frees it when the callback ends.
          std::unique_ptr<Handle> alive(static_cast<Handle*>(data));
          // A failed call or a timeout gives null and is reported as no host.
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          bool present = false;
          if (reply != nullptr) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            // The type is checked first because g_variant_get_boolean accepts nothing but a
            // boolean.
            present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
          }
          report(*alive, present);
        },
        new Handle(alive));
  }

  static void on_appeared(GDBusConnection* bus, const char*, const char*, gpointer data) {
    read_host(bus, *static_cast<Handle*>(data));
  }

  // With no owner of the name there is nobody to ask, so absence is reported without a read.
  static void on_vanished(GDBusConnection*, const char*, gpointer data) { report(*static_cast<Handle*>(data), false); }

  static void on_host_signal(GDBusConnection* bus, const char*, const char*, const char*, const char*, GVariant*,
                             gpointer data) {
    read_host(bus, *static_cast<Handle*>(data));
  }

  GDBusConnection* bus_;
  Handle alive_;
  guint name_watch_ = 0;
  guint subscriptions_[2] = {0, 0};
};

}  // namespace

std::unique_ptr<TrayHostWatch> watch_tray_host(TrayHostListener listener) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus the caller gets null and the listener is never called.
  if (bus == nullptr) return nullptr;
  auto watch = std::make_unique<StatusNotifierHostWatch>(bus, std::move(listener));
  // The watch took its own reference in the constructor, so this one is given back.
  g_object_unref(bus);
  return watch;
}

}  // namespace corva::platform
