#pragma once
// Synthetic keys through the desktop portal's RemoteDesktop keyboard (KDE Plasma, GNOME). One
// portal session is asked for at the first use and kept for the process's life; the desktop may
// show its own dialog then. A refusal is kept too, so the user is not asked at every paste. Keys
// Where the portal keeps grants (its interface's version 2 and later), the session is persistent
// and its restore token is kept in a file, so the next start of the program is not asked again. Keys
// go as evdev key codes of the desktop's current layout; text is typed as keysyms, which reach
// the focused program only when its layout has them, so only ASCII text is typed this way.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/key_events.hpp"
#include "platform/wayland/restore_token_file.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace corva::platform::wayland {

// True when the session bus's portal offers org.freedesktop.portal.RemoteDesktop with a keyboard.
bool portal_offers_keyboard(GDBusConnection* bus);

enum class PortalKeyboardAccess { NotAsked, Granted, Refused, Failed };

class PortalKeyboard final : public KeyEventPoster, public std::enable_shared_from_this<PortalKeyboard> {
 public:
  // `restore_token_file`: where the portal's restore token is kept; without one nothing is kept.
  explicit PortalKeyboard(GDBusConnection* bus, std::optional<std::filesystem::path> restore_token_file = {});
  ~PortalKeyboard() override;
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  // Starts the portal session when there is none yet (and none was refused); nullptr when the
  // desktop refused or the session could not start.
  std::unique_ptr<KeyEventSource> create_source() override;
  std::string_view way_name() const override { return "the RemoteDesktop portal's keyboard"; }
  std::string unavailable_reason() const override;
  // A failed start counts as not yet asked: the next paste asks again.
  KeyAccess key_access() const override;
  // Asks for the session now, even after a refusal (the user asked for it).
  KeyAccess ask_key_access() override;
  PortalKeyboardAccess access() const;

  // A call on the session failed: the next use asks for a new one.
  void drop_session(const std::string& why);
  [[nodiscard]] std::expected<void, std::string> notify_keycode(int code, bool pressed);
  [[nodiscard]] std::expected<void, std::string> notify_keysym(int keysym, bool pressed);

 private:
  // With the lock held: starts a session unless there is one; false when there is none after.
  bool ensure_session();
  [[nodiscard]] std::expected<void, std::string> start_session();
  // Replaces the stored restore token with the one of Start's `results`.
  void keep_restore_token(GVariant* results, bool offered);
  [[nodiscard]] std::expected<void, std::string> notify(const char* method, int value, bool pressed);

  GDBusConnection* bus_;
  std::optional<RestoreTokenFile> restore_token_;
  mutable std::mutex mutex_;
  std::string session_;
  PortalKeyboardAccess access_ = PortalKeyboardAccess::NotAsked;
  std::string failure_;
  std::chrono::steady_clock::time_point started_at_{};
};

}  // namespace corva::platform::wayland
