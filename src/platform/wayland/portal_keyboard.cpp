/*
 * Key presses are sent to the desktop through a RemoteDesktop portal session that is opened on
 * first need and then reused. Starting one takes three portal requests in order: create the
 * session, select the keyboard, start it. Key sources share the keyboard object and send each key
 * as a blocking D-Bus call. A failed key drops the session, and later use can open a new one. The
 * mutex guards the session handle and the access state; it is held while a session starts but not
 * while a key is sent.
 */
#include "platform/wayland/portal_keyboard.hpp"

#include <gio/gio.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/wayland/portal_request.hpp"
#include "util/log.hpp"

namespace corva::platform::wayland {
namespace {

using namespace std::chrono_literals;
constexpr std::string_view kLogTarget = "corva::services::smart_insert";
constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
// A bit in a device mask: tested in what the portal offers and in what it granted, and sent as the
// requested type.
constexpr guint32 kKeyboardDevice = 1;
// The interface version whose SelectDevices takes persist_mode and restore_token.
constexpr guint32 kRestoreTokenVersion = 2;
// Persistent until the user revokes it.
constexpr guint32 kPersistUntilRevoked = 2;
constexpr auto kQuickAnswer = 10s;
// Start may show the desktop's dialog: the user has this long to answer it.
constexpr auto kUserAnswer = 60s;
// Keys sent in the first moment of a new session may be lost (Mutter).
constexpr auto kSessionSettle = 150ms;

constexpr int kKeyReturn = 0xff0d;
constexpr int kKeyTab = 0xff09;

// The evdev key code of a key on a standard keyboard.
int evdev_code(Key key) {
  switch (key) {
    case Key::Control: return 29;
    case Key::Shift: return 42;
    case Key::Insert: return 110;
    case Key::V: return 47;
  }
  return 47;
}

// The keysyms of printable ASCII text (with Return and Tab), or nothing when a character is outside it.
std::optional<std::vector<int>> ascii_keysyms(std::string_view text) {
  std::vector<int> keysyms;
  for (char c : text) {
    // Printable ASCII characters have keysyms equal to their codes, so 'A' is 0x41. Bytes of UTF-8
    // sequences are 0x80 or more and, like other control characters, make the whole text fail.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n')
      keysyms.push_back(kKeyReturn);
    else if (c == '\t')
      keysyms.push_back(kKeyTab);
    else if (byte >= 0x20 && byte < 0x7f)
      keysyms.push_back(byte);
    else
      return std::nullopt;
  }
  return keysyms;
}

// Shares ownership of the keyboard, so the session object outlives every source made from it.
class PortalKeySource final : public KeyEventSource {
 public:
  explicit PortalKeySource(std::shared_ptr<PortalKeyboard> keyboard) : keyboard_(std::move(keyboard)) {}

  // This call has no way to report an error, so the result is dropped; a failed key still ends the
  // session inside notify.
  void post_key(Key key, bool key_down) override { (void)keyboard_->notify_keycode(evdev_code(key), key_down); }

  // Modifiers go down first and come up last, so the key is struck while they are held: Control
  // with V sends 29 down, 47 down, 47 up, 29 up.
  std::expected<void, std::string> post_chord(std::span<const Key> modifiers, Key key) override {
    std::vector<int> codes;
    for (Key modifier : modifiers) codes.push_back(evdev_code(modifier));
    codes.push_back(evdev_code(key));
    for (int code : codes)
      if (auto sent = keyboard_->notify_keycode(code, true); !sent) return release_after(sent.error(), codes);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      if (auto sent = keyboard_->notify_keycode(*it, false); !sent) return sent;
    return {};
  }

  std::expected<void, std::string> type_text(std::string_view text) override {
    // The whole text is converted before the first key is sent, so an unsupported character types
    // nothing rather than half the text.
    auto keysyms = ascii_keysyms(text);
    if (!keysyms) {
      return std::unexpected(std::string(
          "the RemoteDesktop portal's keyboard types only the keys of the desktop's layout; this text has others"));
    }
    for (int keysym : *keysyms) {
      // Each key is released before the next is pressed, so a doubled letter gives two strokes. A
      // failure here leaves the earlier characters typed.
      if (auto sent = keyboard_->notify_keysym(keysym, true); !sent) return sent;
      if (auto sent = keyboard_->notify_keysym(keysym, false); !sent) return sent;
    }
    return {};
  }

 private:
  // Lets go of the keys already down, so none stays held.
  std::expected<void, std::string> release_after(const std::string& failure, const std::vector<int>& codes) {
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) (void)keyboard_->notify_keycode(*it, false);
    return std::unexpected(failure);
  }

  std::shared_ptr<PortalKeyboard> keyboard_;
};

// A uint32 property of the portal's RemoteDesktop interface; nothing when it cannot be read.
std::optional<guint32> interface_property(GDBusConnection* bus, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kInterface, name),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(std::chrono::milliseconds(kQuickAnswer).count()),
      nullptr, &error);
  if (reply == nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  GVariant* value = nullptr;
  // The reply wraps the property in a variant. Unpacking gives a reference of its own, so both the
  // value and the reply are released below.
  g_variant_get(reply, "(v)", &value);
  std::optional<guint32> number;
  // The type is checked first because g_variant_get_uint32 may be used only on a uint32; another
  // type counts as unreadable.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) number = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return number;
}

}  // namespace

// A missing bus or an unreadable property counts as no keyboard. Other device bits do not matter:
// a mask of 3 passes, 2 does not.
bool portal_offers_keyboard(GDBusConnection* bus) {
  if (bus == nullptr) return false;
  const auto devices = interface_property(bus, "AvailableDeviceTypes");
  return devices && (*devices & kKeyboardDevice) != 0;
}

PortalKeyboard::PortalKeyboard(GDBusConnection* bus, std::optional<std::filesystem::path> restore_token_file)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {
  if (restore_token_file) restore_token_.emplace(std::move(*restore_token_file));
}

// The session is closed while the bus reference taken in the constructor is still held, as closing
// needs the connection.
PortalKeyboard::~PortalKeyboard() {
  if (!session_.empty()) close_portal_session(bus_, session_);
  g_object_unref(bus_);
}

// The caller must hold the mutex. A live session is kept as it is; otherwise one is started, and
// the error text is saved for unavailable_reason.
bool PortalKeyboard::ensure_session() {
  if (!session_.empty()) return true;
  if (auto started = start_session(); !started) {
    failure_ = started.error();
    return false;
  }
  return true;
}

// A refusal is remembered, so this does not bring up the dialog again, while an earlier failure is
// retried. The mutex stays held throughout, so other callers that need it may wait as long as the
// user takes to answer. The object must be owned by a shared_ptr for shared_from_this.
std::unique_ptr<KeyEventSource> PortalKeyboard::create_source() {
  std::lock_guard lock(mutex_);
  if (access_ == PortalKeyboardAccess::Refused || !ensure_session()) return nullptr;
  // Waits just for what is left of the settling time: 110 ms for a session started 40 ms ago,
  // nothing for an older one.
  std::this_thread::sleep_until(started_at_ + kSessionSettle);
  return std::make_unique<PortalKeySource>(shared_from_this());
}

// Unlike create_source, this asks again even after a refusal.
KeyAccess PortalKeyboard::ask_key_access() {
  {
    // The inner scope releases the mutex before key_access, which locks it again through access.
    std::lock_guard lock(mutex_);
    (void)ensure_session();
  }
  return key_access();
}

KeyAccess PortalKeyboard::key_access() const {
  switch (access()) {
    case PortalKeyboardAccess::Granted: return KeyAccess::Granted;
    case PortalKeyboardAccess::Refused: return KeyAccess::Refused;
    case PortalKeyboardAccess::NotAsked:
    // A failed start is no decision by the user, so it is reported as not asked.
    case PortalKeyboardAccess::Failed: break;
  }
  return KeyAccess::NotAsked;
}

// Runs with the mutex held by the caller. The session handle stays local until the keyboard is
// granted, so session_ never names a session that is half started.
std::expected<void, std::string> PortalKeyboard::start_session() {
  util::log::info(kLogTarget, "Asking the desktop's RemoteDesktop portal for a keyboard session");
  auto created = portal_request(bus_, kInterface, "CreateSession", kQuickAnswer, [](const char* token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token));
    return g_variant_new("(a{sv})", &options);
  });
  // There is no session to close yet, so this error is handled here and not through the fail
  // helper below.
  if (!created) {
    access_ = created.error().refused ? PortalKeyboardAccess::Refused : PortalKeyboardAccess::Failed;
    return std::unexpected(created.error().text);
  }
  const char* handle = nullptr;
  if (!g_variant_lookup(created->results.get(), "session_handle", "&s", &handle))
    return std::unexpected(std::string("the RemoteDesktop portal gave no session"));
  // The "&s" format lends a pointer into the reply, so the handle is copied into a string of its
  // own.
  std::string session = handle;
  // Where the portal keeps grants, the session persists and a stored token is offered to it.
  const bool persist =
      restore_token_.has_value() && interface_property(bus_, "version").value_or(1) >= kRestoreTokenVersion;
  // An unreadable version counts as 1, below the 2 needed, so the token is then neither loaded nor
  // sent.
  const std::optional<std::string> offered = persist ? restore_token_->load() : std::nullopt;
  if (offered) util::log::info(kLogTarget, "Offering the stored RemoteDesktop restore token");
  // Shared ending for errors once a session exists: it closes the session, drops a token that was
  // offered so that the next attempt does not repeat it, and records whether this was a refusal or
  // a failure.
  auto fail = [&](const PortalRequestError& error) -> std::expected<void, std::string> {
    close_portal_session(bus_, session);
    if (offered) {
      restore_token_->drop();
      util::log::info(kLogTarget,
                      "The RemoteDesktop session did not start with the stored restore token; it is dropped");
    }
    if (error.refused)
      access_ = PortalKeyboardAccess::Refused;
    else
      access_ = PortalKeyboardAccess::Failed;
    return std::unexpected(error.text);
  };
  auto selected = portal_request(bus_, kInterface, "SelectDevices", kQuickAnswer, [&](const char* token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
    if (persist) {
      g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      // Sent only when one was loaded; without it the session is still asked to persist, so that
      // Start can return a first token.
      if (offered) g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(offered->c_str()));
    }
    return g_variant_new("(oa{sv})", session.c_str(), &options);
  });
  if (!selected) return fail(selected.error());
  // This request gets the long limit because it may wait for the user; the others are answered by
  // the portal itself.
  auto started = portal_request(bus_, kInterface, "Start", kUserAnswer, [&](const char* token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
    return g_variant_new("(osa{sv})", session.c_str(), "", &options);
  });
  if (!started) return fail(started.error());
  // Stays 0 when the reply has no device mask, which then counts as no keyboard granted.
  guint32 devices = 0;
  g_variant_lookup(started->results.get(), "devices", "u", &devices);
  if ((devices & kKeyboardDevice) == 0) {
    // Marked as a refusal, so create_source will not ask again by itself.
    return fail({"the desktop granted no keyboard to the RemoteDesktop portal session", true});
  }
  if (persist) keep_restore_token(started->results.get(), offered.has_value());
  // Moved only now, because the fail helper and the requests above use the local handle.
  session_ = std::move(session);
  access_ = PortalKeyboardAccess::Granted;
  started_at_ = std::chrono::steady_clock::now();
  util::log::info(kLogTarget, "The desktop granted a RemoteDesktop keyboard session");
  return {};
}

// Called only for a persistent session, so the token store exists.
void PortalKeyboard::keep_restore_token(GVariant* results, bool offered) {
  const char* token = nullptr;
  if (!g_variant_lookup(results, "restore_token", "&s", &token) || *token == '\0') {
    // A token serves one start: the one offered is spent.
    if (offered) {
      restore_token_->drop();
      util::log::info(kLogTarget, "The RemoteDesktop portal gave no new restore token; the stored one is dropped");
    }
    return;
  }
  // A storing error is logged and not returned: the session already granted works without it.
  if (auto stored = restore_token_->store(token); !stored) {
    util::log::warn(kLogTarget, "The RemoteDesktop restore token could not be stored: {}", stored.error());
    return;
  }
  util::log::info(kLogTarget, "Stored the RemoteDesktop portal's restore token for the next start");
}

// The saved text comes from the last start that failed, so this is meant for use after
// create_source gave nothing.
std::string PortalKeyboard::unavailable_reason() const {
  std::lock_guard lock(mutex_);
  if (access_ == PortalKeyboardAccess::Refused)
    return "the desktop refused this program's request to send keys (RemoteDesktop portal)";
  return fmt::format("the RemoteDesktop portal's keyboard could not start: {}", failure_);
}

PortalKeyboardAccess PortalKeyboard::access() const {
  std::lock_guard lock(mutex_);
  return access_;
}

// Going back to NotAsked lets the next create_source start a session. An empty handle means that
// it was already dropped, and nothing is closed twice.
void PortalKeyboard::drop_session(const std::string& why) {
  std::lock_guard lock(mutex_);
  if (session_.empty()) return;
  util::log::warn(kLogTarget, "The RemoteDesktop keyboard session failed ({}); the next paste asks for a new one", why);
  close_portal_session(bus_, session_);
  session_.clear();
  access_ = PortalKeyboardAccess::NotAsked;
}

std::expected<void, std::string> PortalKeyboard::notify_keycode(int code, bool pressed) {
  return notify("NotifyKeyboardKeycode", code, pressed);
}

std::expected<void, std::string> PortalKeyboard::notify_keysym(int keysym, bool pressed) {
  return notify("NotifyKeyboardKeysym", keysym, pressed);
}

std::expected<void, std::string> PortalKeyboard::notify(const char* method, int value, bool pressed) {
  // The handle is copied under the lock and the call made without it. A slow portal, up to 10
  // seconds per key, then does not block other users of the mutex, and drop_session below can take
  // it.
  std::string session;
  {
    std::lock_guard lock(mutex_);
    session = session_;
  }
  if (session.empty()) return std::unexpected(std::string("the RemoteDesktop keyboard session has ended"));
  GError* error = nullptr;
  // Waits for the reply before returning, so the keys of one source go out in order. The arguments
  // are the session, an empty option map, the key and 1 for down or 0 for up.
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, kPortalName, kPortalPath, kInterface, method,
      g_variant_new("(o@a{sv}iu)", session.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), value,
                    pressed ? 1U : 0U),
      nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(std::chrono::milliseconds(kQuickAnswer).count()), nullptr,
      &error);
  if (reply == nullptr) {
    // The message is copied into the text before the error that owns it is freed.
    std::string why = fmt::format("the RemoteDesktop portal refused a key: {}", error->message);
    g_error_free(error);
    drop_session(why);
    return std::unexpected(why);
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace corva::platform::wayland
