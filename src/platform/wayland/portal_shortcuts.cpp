/*
 * Binds shortcuts through a chain of asynchronous portal calls: create a session, list what it
 * holds, bind only when something is missing, then report each shortcut. Each step is started by
 * the Response to the one before it, and the shared State carries the session handle and the
 * wanted shortcuts between them. Calls and signal subscriptions hold the State weakly, so they do
 * nothing once the owner is gone. A generation number, raised by every bind, lets answers meant
 * for an earlier set be recognised.
 */
#include "platform/wayland/portal_shortcuts.hpp"

#include <gio/gio.h>

#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/wayland/portal_request.hpp"
#include "util/log.hpp"

namespace corva::platform::wayland {
namespace {

constexpr std::string_view kLogTarget = "corva_vexa_lib::hotkey";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

// Returns a floating reference. A caller that uses the value beyond a single consuming call has to
// sink it first, as create_session and bind_shortcuts do.
GVariant* shortcuts_variant(const std::vector<PortalShortcut>& shortcuts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  for (const auto& shortcut : shortcuts) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                          g_variant_new_string(shortcut.preferred_trigger.c_str()));
    g_variant_builder_add(&list, "(s@a{sv})", shortcut.id.c_str(), g_variant_builder_end(&properties));
  }
  return g_variant_builder_end(&list);
}

// id -> the desktop's trigger description, from an a(sa{sv}) list.
std::map<std::string, std::string> bound_triggers(GVariant* shortcuts) {
  std::map<std::string, std::string> bound;
  // A missing or differently typed list counts as nothing bound, so callers can pass a failed
  // lookup straight in.
  if (shortcuts == nullptr || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) return bound;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  // `id` is borrowed from the list, while `properties` is a new reference on each round and is
  // released at the end of it.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const char* trigger = "";
    // Without a trigger description the text stays empty, but the id still enters the map and so
    // counts as bound.
    g_variant_lookup(properties, "trigger_description", "&s", &trigger);
    bound[id] = trigger;
    g_variant_unref(properties);
  }
  return bound;
}

}  // namespace

struct PortalShortcuts::State : std::enable_shared_from_this<PortalShortcuts::State> {
  GDBusConnection* bus = nullptr;
  Activation on_activation;
  ShortcutBindingListener on_report;
  std::vector<PortalShortcut> shortcuts;
  std::string session;  // the session handle in force
  // Raised by bind; each callback compares the value it captured with this one.
  unsigned generation = 0;
  unsigned tokens = 0;
  std::vector<guint> subscriptions;

  using ResponseFn = std::function<void(State& state, guint32 code, GVariant* results)>;

  // One call in flight. It lives on the heap, is freed by finish, and holds its own reference to
  // the bus because it may outlive the State.
  struct Pending {
    std::weak_ptr<State> state;
    GDBusConnection* bus;
    guint subscription = 0;
    ResponseFn done;
  };

  // Calls `method` with the parameters `build` makes from the request token, and `done` with the
  // request's Response (code 2 and no results when the call itself fails).
  void request(const char* method, const std::function<GVariant*(const char* token)>& build, ResponseFn done) {
    // The counter gives each request its own object path, so a Response reaches only the Pending
    // it belongs to.
    const std::string token = fmt::format("corvane{}", ++tokens);
    const std::string path = request_object_path(bus, token);
    auto* pending = new Pending{weak_from_this(), G_DBUS_CONNECTION(g_object_ref(bus)), 0, std::move(done)};
    // Subscribed before the call goes out, so a quick Response is not missed. `build` runs inside
    // this function and may capture locals by reference; `done` runs later and must capture by
    // value.
    pending->subscription =
        g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(),
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, pending, nullptr);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kInterface, method, build(token.c_str()),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_call_done, pending);
  }

  // Ends a request: the subscription goes first, `done` runs only if the State still exists, and
  // then the Pending is freed. `results` is only lent to `done`, which must copy what it wants to
  // keep.
  static void finish(Pending* pending, guint32 code, GVariant* results) {
    g_dbus_connection_signal_unsubscribe(pending->bus, pending->subscription);
    if (auto state = pending->state.lock()) pending->done(*state, code, results);
    g_object_unref(pending->bus);
    delete pending;
  }

  static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                          gpointer data) {
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    finish(static_cast<Pending*>(data), code, results);
    g_variant_unref(results);
  }

  static void on_call_done(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // `data` is left untouched here: if the Response was delivered before this reply, finish has
    // already freed the Pending.
    if (reply != nullptr) {
      g_variant_unref(reply);
      return;  // the Response signal follows
    }
    util::log::warn(kLogTarget, "Global shortcuts portal call failed: {}", error->message);
    g_error_free(error);
    // No Response will come for a failed call, so the request is ended here and `done` takes its
    // failure path.
    finish(static_cast<Pending*>(data), 2, nullptr);
  }

  void close_session() {
    if (session.empty()) return;
    g_dbus_connection_call(bus, kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // With the handle cleared, late signals of the closed session no longer match in on_signal,
    // and a second close does nothing.
    session.clear();
  }

  void report_refused(const std::string& why) {
    for (const auto& shortcut : shortcuts) on_report({shortcut.id, false, "", why});
  }

  // Goes by the wanted shortcuts, not by the desktop's list. With "a" and "b" wanted and only "a"
  // in `bound`, "a" is reported with its trigger and "b" as not bound; an id that was not asked
  // for is ignored.
  void report(const std::map<std::string, std::string>& bound) {
    for (const auto& shortcut : shortcuts) {
      auto found = bound.find(shortcut.id);
      if (found != bound.end())
        on_report({shortcut.id, true, found->second, ""});
      else
        on_report({shortcut.id, false, "", "the desktop did not bind the shortcut"});
    }
  }

  bool all_bound(const std::map<std::string, std::string>& bound) const {
    for (const auto& shortcut : shortcuts)
      if (!bound.contains(shortcut.id)) return false;
    return true;
  }

  void create_session() {
    // Captured by value, so the callback can tell whether bind was called again while the desktop
    // was answering.
    const unsigned wanted = generation;
    // Sinking gives this function a reference of its own; the options add another, and the one
    // held here is released after the request is sent.
    GVariant* listed = g_variant_ref_sink(shortcuts_variant(shortcuts));
    request(
        "CreateSession",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token));
          // Some backends bind only the shortcuts that the session's creation carries.
          g_variant_builder_add(&options, "{sv}", "shortcuts", listed);
          return g_variant_new("(a{sv})", &options);
        },
        [wanted](State& state, guint32 code, GVariant* results) {
          const char* handle = nullptr;
          // The handle points into `results`, which is released after the callback; assigning it
          // to `session` makes the copy that lasts.
          if (results != nullptr) g_variant_lookup(results, "session_handle", "&s", &handle);
          if (wanted != state.generation) {
            if (handle != nullptr) {
              state.session = handle;
              state.close_session();
            }
            return;
          }
          if (code != 0 || handle == nullptr) {
            util::log::warn(kLogTarget, "The desktop refused the global shortcuts session (response {})", code);
            state.report_refused(fmt::format("the desktop refused the shortcut session (response {})", code));
            return;
          }
          state.session = handle;
          // Listing comes before binding, so a session that already holds every shortcut is not
          // asked to bind them again.
          state.list_shortcuts(wanted, true);
        });
    g_variant_unref(listed);
  }

  // Reports what the session holds; when something is missing and `then_bind`, asks for it first.
  void list_shortcuts(unsigned wanted, bool then_bind) {
    request(
        "ListShortcuts",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          return g_variant_new("(oa{sv})", session.c_str(), &options);
        },
        [wanted, then_bind](State& state, guint32 code, GVariant* results) {
          if (wanted != state.generation) return;
          GVariant* listed = results != nullptr ? g_variant_lookup_value(results, "shortcuts", nullptr) : nullptr;
          auto bound = bound_triggers(listed);
          if (listed != nullptr) g_variant_unref(listed);
          // A failed listing also leads to binding. After a bind `then_bind` is false, so the
          // second listing reports whatever it finds and the chain ends instead of going round.
          if (then_bind && (code != 0 || !state.all_bound(bound)))
            state.bind_shortcuts(wanted);
          else
            state.report(bound);
        });
  }

  void bind_shortcuts(unsigned wanted) {
    GVariant* listed = g_variant_ref_sink(shortcuts_variant(shortcuts));
    request(
        "BindShortcuts",
        [&](const char* token) {
          GVariantBuilder options;
          g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
          g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
          return g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), listed, "", &options);
        },
        [wanted](State& state, guint32 code, GVariant* results) {
          if (wanted != state.generation) return;
          // A refusal covers the whole set, so every wanted shortcut is reported as not bound with
          // the same reason.
          if (code != 0) {
            state.report_refused(fmt::format("the desktop refused the shortcuts (response {})", code));
            return;
          }
          GVariant* listed = results != nullptr ? g_variant_lookup_value(results, "shortcuts", nullptr) : nullptr;
          auto bound = bound_triggers(listed);
          if (listed != nullptr) g_variant_unref(listed);
          // A backend may answer with no shortcuts at all: the session's own list then tells.
          if (bound.empty())
            state.list_shortcuts(wanted, false);
          else
            state.report(bound);
        });
    g_variant_unref(listed);
  }

  // Serves all three subscribed signals. Each has its own heap-allocated weak pointer as `data`,
  // which is locked for the length of the call so the State cannot vanish while a listener runs.
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data) {
    auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
    if (!state) return;
    const std::string_view name = signal;
    if (name == "ShortcutsChanged") {
      const char* session = nullptr;
      GVariant* listed = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &listed);
      // The interface's signals are received for any session on this connection, so the handle
      // decides whether one is meant for this State.
      if (state->session == session) state->report(bound_triggers(listed));
      g_variant_unref(listed);
      return;
    }
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (state->session != session) return;
    // ShortcutsChanged has returned above, which leaves Deactivated as the only other subscribed
    // name.
    state->on_activation(id, name == "Activated" ? ShortcutState::Pressed : ShortcutState::Released);
  }
};

// Reads the interface's version property and looks only at whether a reply came, not at the
// number. The call blocks for up to 10 s.
bool portal_offers_global_shortcuts(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    util::log::info(kLogTarget, "The desktop portal offers no global shortcuts: {}", error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, Activation on_activation, ShortcutBindingListener on_report)
    : state_(std::make_shared<State>()) {
  state_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  state_->on_activation = std::move(on_activation);
  state_->on_report = std::move(on_report);
  for (const char* signal : {"Activated", "Deactivated", "ShortcutsChanged"}) {
    // The destroy notifier frees the weak pointer when its subscription ends. No session is opened
    // here; that waits for bind.
    state_->subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus, kPortalName, kInterface, signal, kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, State::on_signal,
        new std::weak_ptr<State>(state_), [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); }));
  }
}

// Closing the session needs the bus, so the State's reference to it is released last. Requests
// still in flight keep their own.
PortalShortcuts::~PortalShortcuts() {
  state_->close_session();
  for (guint subscription : state_->subscriptions) g_dbus_connection_signal_unsubscribe(state_->bus, subscription);
  g_object_unref(state_->bus);
}

void PortalShortcuts::bind(std::vector<PortalShortcut> shortcuts) {
  // Raised before anything else, so answers still on their way become stale: after a step from 3
  // to 4, a listing asked for under 3 is dropped without a report.
  ++state_->generation;
  state_->close_session();
  state_->shortcuts = std::move(shortcuts);
  if (!state_->shortcuts.empty()) state_->create_session();
}

}  // namespace corva::platform::wayland
