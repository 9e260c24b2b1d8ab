#pragma once
// A desktop-portal call that answers through a Request object, made from any thread and waited
// for with a time limit: the Response signal is taken on a main context of the calling thread.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace corva::platform::wayland {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// The request object a portal call answers on: .../request/SENDER/TOKEN, where SENDER is the
// caller's unique name without its ':' and with '_' for '.'.
std::string request_object_path(GDBusConnection* bus, std::string_view token);

struct VariantDeleter {
  void operator()(GVariant* value) const;
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct PortalAnswer {
  VariantPtr results;  // a{sv}
};

struct PortalRequestError {
  std::string text;
  bool refused = false;  // the user (or the desktop on the user's behalf) said no
};

// Calls `method` of `interface` with the parameters `build` makes from the request's handle token.
[[nodiscard]] std::expected<PortalAnswer, PortalRequestError> portal_request(
    GDBusConnection* bus, const char* interface, const char* method, std::chrono::milliseconds limit,
    const std::function<GVariant*(const char* token)>& build);

// Ends a portal session; nothing is waited for.
void close_portal_session(GDBusConnection* bus, const std::string& session);

}  // namespace corva::platform::wayland
