/*
 * Calls arrive on the serving thread, where they are unpacked, recorded and answered, first with
 * the path of a request object and then with a Response signal on that path. The test's thread
 * scripts the answers and reads the records through methods that share one mutex with the serving
 * thread. Construction returns once the portal's name is owned on the bus, so a client can call at
 * once. Destruction stops the loop and joins the thread before the bus goes down.
 */
#pragma once
// A desktop portal with a RemoteDesktop interface of the test's own, on a private session bus
// (GIO's test bus), served from a thread of its own: it answers each request through its Request
// object as the test has scripted the user's answer to Start, and records the keys it is sent.
// It reports the interface version the test sets; from version 2 on, Start hands out the restore
// token the test gives, and the options of each SelectDevices are recorded.

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corva::testing {

// Script an answer before the call it is meant for, since it is read while that call is handled.
// Answers stay in force until they are changed.
class FakeRemoteDesktopPortal {
 public:
  // The Response codes of the portal's requests.
  static constexpr guint32 kGranted = 0, kRefused = 1, kEnded = 2;

  // The bus must be up before the thread starts, because the thread connects to its address.
  // Waiting for the name keeps a client from calling a portal that is not there yet, and also
  // ensures that context_ and loop_ are set and the loop is running when the destructor uses them.
  FakeRemoteDesktopPortal() {
    g_test_dbus_up(dbus_);
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return owned_; });
  }
  // Quitting goes through the context, so it runs on the serving thread. The join comes next, as
  // that thread still flushes and releases its own connection, which needs the bus; the client's
  // connection is released before the bus goes down too.
  ~FakeRemoteDesktopPortal() {
    g_main_context_invoke(context_, quit, loop_);
    thread_.join();
    if (client_ != nullptr) g_object_unref(client_);
    g_test_dbus_down(dbus_);
    g_object_unref(dbus_);
  }
  // The serving thread and the D-Bus callbacks hold `this`, so the object must stay where it is.
  FakeRemoteDesktopPortal(const FakeRemoteDesktopPortal&) = delete;
  FakeRemoteDesktopPortal& operator=(const FakeRemoteDesktopPortal&) = delete;

  // A connection of the program under test to the same bus.
  GDBusConnection* client_bus() {
    // Opened at the first call and then reused. The portal keeps the reference, so the connection
    // is borrowed and must not outlive it. No lock is taken here: call it from one thread.
    if (client_ == nullptr) client_ = connect();
    return client_;
  }

  void answer_start(guint32 code) {
    std::lock_guard lock(mutex_);
    start_answer_ = code;
  }
  void set_version(guint32 version) {
    std::lock_guard lock(mutex_);
    version_ = version;
  }
  // The restore token a granted Start hands out from version 2 on; empty for none.
  void hand_out_token(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  // The two optionals stay empty if the option was not sent or came with an unexpected type; its
  // name is listed in `options` either way.
  struct SelectedDevices {
    std::vector<std::string> options;  // the option names, in the order sent
    std::optional<guint32> persist_mode;
    std::optional<std::string> restore_token;
  };
  std::vector<SelectedDevices> selections() const {
    std::lock_guard lock(mutex_);
    return selections_;
  }
  // Counts CreateSession calls, whether or not a later Start is granted.
  int sessions_created() const {
    std::lock_guard lock(mutex_);
    return sessions_;
  }
  // The key codes sent, pressed as positive and let go as negative numbers.
  std::vector<int> keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
  }

 private:
  // GDBus checks incoming calls against this description and rejects unknown methods or wrong
  // argument types itself. That is why on_call can unpack with fixed formats. A method added here
  // needs its branch there.
  static constexpr const char* kXml = R"(<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeycode">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

  // Opens a private connection instead of the process's shared one, so portal and client have
  // different unique names. Announcing itself as a message bus client is what gets the connection
  // that name. Errors are dropped and show as a null result.
  GDBusConnection* connect() {
    return g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(dbus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

  void serve() {
    context_ = g_main_context_new();
    // Must come before the registrations below: GDBus delivers calls and name callbacks to the
    // context that is the thread's default when they are registered.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = connect();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    // The object is in place before the name is requested, so whoever finds the name finds the
    // interface as well.
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    const guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                     on_owned, nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(bus, object);
    // Sends replies and signals that are still queued before the connection is given up.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Runs once on the serving thread; the return value removes it from the context.
  static gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  // Called from inside the running loop. The flag changes under the lock, so the waiting
  // constructor cannot miss it between its check and its sleep.
  static void on_owned(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<FakeRemoteDesktopPortal*>(data);
    std::lock_guard lock(self->mutex_);
    self->owned_ = true;
    self->ready_.notify_all();
  }
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                               gpointer data) {
    auto* self = static_cast<FakeRemoteDesktopPortal*>(data);
    if (std::string(property) == "version") {
      std::lock_guard lock(self->mutex_);
      return g_variant_new_uint32(self->version_);
    }
    // The interface declares two properties, so this one is AvailableDeviceTypes.
    return g_variant_new_uint32(1);  // a keyboard
  }

  // The Request (or Session) object of a call: .../KIND/SENDER/TOKEN.
  static std::string object_path(const char* kind, const char* sender, GVariant* options, const char* key) {
    // For sender ":1.42" and token "abc" with kind "request", the colon is skipped, 1.42 becomes
    // 1_42, and the path ends in /request/1_42/abc. A client can work this out in advance and
    // subscribe before it calls.
    std::string name = sender + 1;
    for (char& c : name)
      if (c == '.') c = '_';
    // Used when the options hold no token. A token that is found is borrowed from `options`, and
    // it is copied into the result before this returns.
    const char* token = "t";
    g_variant_lookup(options, key, "&s", &token);
    return std::string("/org/freedesktop/portal/desktop/") + kind + "/" + name + "/" + token;
  }

  static void on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeRemoteDesktopPortal*>(data);
    const std::string name = method;
    // Key events have no request object: they get an empty reply and no Response signal. Key codes
    // and keysyms go into the same list.
    if (name == "NotifyKeyboardKeycode" || name == "NotifyKeyboardKeysym") {
      gint32 code = 0;
      guint32 state = 0;
      // The session path and options are skipped; what is read is the code and the state, where 0
      // means let go.
      g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &code, &state);
      {
        std::lock_guard lock(self->mutex_);
        self->keys_.push_back(state != 0 ? code : -code);
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    // In the three remaining methods the options are the last argument, whatever comes before
    // them. The child is a new reference, released further down.
    GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
    const std::string request = object_path("request", sender, options, "handle_token");
    // CreateSession and SelectDevices are granted in every case; Start replaces this with the
    // scripted answer.
    guint32 code = kGranted;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (name == "CreateSession") {
      const std::string session = object_path("session", sender, options, "session_handle_token");
      g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
      std::lock_guard lock(self->mutex_);
      ++self->sessions_;
    } else if (name == "SelectDevices") {
      SelectedDevices selected;
      GVariantIter iter;
      g_variant_iter_init(&iter, options);
      const char* key = nullptr;
      GVariant* value = nullptr;
      // The key is borrowed, but the value is a new reference in each round, hence the unref at
      // the end of the loop body.
      while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        selected.options.emplace_back(key);
        // The type is checked first, because reading a variant as the wrong type is a programming
        // error in GLib.
        if (std::string(key) == "persist_mode" && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
          selected.persist_mode = g_variant_get_uint32(value);
        if (std::string(key) == "restore_token" && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
          selected.restore_token = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
      }
      std::lock_guard lock(self->mutex_);
      self->selections_.push_back(std::move(selected));
    } else if (name == "Start") {
      std::lock_guard lock(self->mutex_);
      code = self->start_answer_;
      // A refused or ended Start answers with empty results, so neither devices nor a token reach
      // the client.
      if (code == kGranted) {
        g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(1));
        // With version 1 a token that was set is withheld; with version 2 an empty one is left out
        // rather than sent as an empty string.
        if (self->version_ >= 2 && !self->token_.empty())
          g_variant_builder_add(&results, "{sv}", "restore_token", g_variant_new_string(self->token_.c_str()));
      }
    }
    g_variant_unref(options);
    // The reply with the path goes out before the signal, so the caller knows the request when its
    // answer arrives.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
    // Addressed to the caller alone, not broadcast. Building the parameters also ends the results
    // builder, so it needs no clearing.
    g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", code, &results), nullptr);
  }

  GTestDBus* dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
  GDBusConnection* client_ = nullptr;
  // Created and released by the serving thread; the destructor uses context_ and loop_ just to ask
  // for the end.
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  // Guards the fields from owned_ down, which both threads touch. It is mutable so that the const
  // readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
  guint32 start_answer_ = kGranted;
  guint32 version_ = 1;
  std::string token_;
  std::vector<SelectedDevices> selections_;
  int sessions_ = 0;
  std::vector<int> keys_;
};

}  // namespace corva::testing
