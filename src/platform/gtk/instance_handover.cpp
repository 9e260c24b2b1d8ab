/*
 * Passes a second launch's command line to the process that owns the application's bus name. It
 * first asks the bus whether the name has an owner, then registers a small GApplication under the
 * same name; being remote, that one forwards the arguments and gets the exit status back. Failures
 * up to that point give no value, so the caller goes on with a normal start.
 */
#include "platform/gtk/instance_handover.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corva::platform::gtk {
namespace {

// A GApplication that, like GtkApplication on the remote side, hands on the launcher's startup
// notification id, so the running instance may give its window the focus.
struct HandoverApplication {
  // Must stay the first member, since GObject casts the same pointer between this type and its
  // parent.
  GApplication parent;
};
struct HandoverApplicationClass {
  GApplicationClass parent_class;
};

// Defines handover_application_get_type and handover_application_parent_class, and calls the
// class_init and init functions below by these exact names.
G_DEFINE_TYPE(HandoverApplication, handover_application, G_TYPE_APPLICATION)

void add_startup_id(GApplication* application, GVariantBuilder* builder) {
  // Chains up first so that whatever the parent class adds is kept.
  G_APPLICATION_CLASS(handover_application_parent_class)->add_platform_data(application, builder);
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  // A GVariant string must be valid UTF-8, so an id that is not is left out.
  if (startup_id != nullptr && g_utf8_validate(startup_id, -1, nullptr))
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
}

void handover_application_class_init(HandoverApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = add_startup_id;
}

void handover_application_init(HandoverApplication*) {}

// A failed call counts as no owner, which leads to a full start. The timeout of -1 is GDBus's
// default.
bool name_has_owner(GDBusConnection* bus, std::string_view name) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", std::string(name).c_str()),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// The kernel ends each argument with a null byte, so "app\0\0-v\0" gives "app", an empty argument
// and "-v".
std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.emplace_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  // Keeps a program name in argv[0] even when the file could not be read.
  if (args.empty()) args.emplace_back("corvane");
  return args;
}

}  // namespace

int run_with_process_arguments(GApplication* application) {
  auto args = process_arguments();
  // The pointers lead into the strings of args, which must stay unchanged until the run ends. The
  // closing null is not part of the count.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return g_application_run(application, static_cast<int>(args.size()), argv.data());
}

std::optional<int> hand_over_to_running_instance(std::string_view application_id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  const bool running = name_has_owner(bus, application_id);
  g_object_unref(bus);
  if (!running) return std::nullopt;

  // A string_view need not be null-terminated, but the property takes a C string.
  const std::string id(application_id);
  auto* application =
      static_cast<GApplication*>(g_object_new(handover_application_get_type(), "application-id", id.c_str(), "flags",
                                              G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));
  // The instance may have ended since the question: then this process would hold the name, and
  // releases it again for its own full start.
  if (!g_application_register(application, nullptr, nullptr) || !g_application_get_is_remote(application)) {
    g_object_unref(application);
    return std::nullopt;
  }
  const int status = run_with_process_arguments(application);
  g_object_unref(application);
  return status;
}

}  // namespace corva::platform::gtk
