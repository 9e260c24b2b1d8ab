/*
 * Turns the portal's two-part exchange, a method call and then a Response signal, into one
 * blocking function. The signal handler and the timer both write into a Waiting on the caller's
 * stack, and a private main context is run until one of them has set its flag. What was collected
 * then becomes either the results or an error.
 */
#include "platform/wayland/portal_request.hpp"

#include <gio/gio.h>

#include <atomic>

#include <fmt/format.h>

namespace corva::platform::wayland {
namespace {

struct Waiting {
  bool answered = false;
  bool timed_out = false;
  guint32 code = 2;
  GVariant* results = nullptr;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                 gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (waiting->answered) return;
  // The results come out as a reference of their own, which portal_request later hands to a
  // VariantPtr. A second Response would overwrite that pointer, hence the early return above.
  g_variant_get(parameters, "(u@a{sv})", &waiting->code, &waiting->results);
  waiting->answered = true;
}

gboolean on_time_limit(gpointer data) {
  static_cast<Waiting*>(data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

// Atomic because callers may be on different threads: two equal tokens would make two requests
// listen on one path.
std::string next_token() {
  static std::atomic<unsigned> count{0};
  return fmt::format("corvane_keys{}", ++count);
}

}  // namespace

// With the unique name ":1.42" and the token "corvane_keys1" the path ends in
// "/request/1_42/corvane_keys1".
std::string request_object_path(GDBusConnection* bus, std::string_view token) {
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

void VariantDeleter::operator()(GVariant* value) const {
  if (value != nullptr) g_variant_unref(value);
}

std::expected<PortalAnswer, PortalRequestError> portal_request(GDBusConnection* bus, const char* interface,
                                                               const char* method, std::chrono::milliseconds limit,
                                                               const std::function<GVariant*(const char*)>& build) {
  const std::string token = next_token();
  const std::string path = request_object_path(bus, token);
  GMainContext* context = g_main_context_new();
  // Must precede the subscription: GDBus delivers a signal on the context that was the thread's
  // default when it was subscribed.
  g_main_context_push_thread_default(context);
  Waiting waiting;
  // Subscribed before the call, as the Response could otherwise be sent before anyone listens.
  const guint subscription =
      g_dbus_connection_signal_subscribe(bus, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(),
                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &waiting, nullptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, interface, method, build(token.c_str()),
                                                G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(limit.count()), nullptr, &error);
  std::string failure;
  if (reply == nullptr) {
    failure = fmt::format("the portal's {} failed: {}", method, error->message);
    g_error_free(error);
  } else {
    g_variant_unref(reply);
    // The wait gets the full limit again, counted from the call's return.
    GSource* timer = g_timeout_source_new(static_cast<guint>(limit.count()));
    g_source_set_callback(timer, on_time_limit, &waiting, nullptr);
    g_source_attach(timer, context);
    while (!waiting.answered && !waiting.timed_out) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  // The subscription points at `waiting` on this stack frame, so it has to end before any return.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  if (!failure.empty()) return std::unexpected(PortalRequestError{failure, false});
  if (!waiting.answered) {
    return std::unexpected(PortalRequestError{
        fmt::format("the portal's {} had no answer within {} s", method, limit.count() / 1000), false});
  }
  // Takes ownership before the code is looked at, so the error returns release the results too.
  VariantPtr results(waiting.results);
  if (waiting.code == 1)
    return std::unexpected(PortalRequestError{fmt::format("the {} request was refused", method), true});
  if (waiting.code != 0)
    return std::unexpected(
        PortalRequestError{fmt::format("the portal's {} ended with {}", method, waiting.code), false});
  return PortalAnswer{std::move(results)};
}

void close_portal_session(GDBusConnection* bus, const std::string& session) {
  g_dbus_connection_call(bus, kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace corva::platform::wayland
