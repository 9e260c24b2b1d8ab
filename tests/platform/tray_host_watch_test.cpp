// The tray host watch on a private session bus, with a StatusNotifierWatcher of the test's own.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/tray_host.hpp"

namespace corva::platform {
namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// A watcher on its own connection: owns the name, answers the host property, sends the signals.
class FakeWatcher {
 public:
  // The registration takes its own reference to the interface description, so the parsed node can
  // be released at once. It also keeps `this` as a bare pointer for get_property.
  explicit FakeWatcher(GDBusConnection* bus) : bus_(bus) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, get_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
    g_dbus_node_info_unref(node);
  }
  // The name is given up first, then the object is unregistered, since the bus connection outlives
  // this watcher and would otherwise keep calling into it.
  ~FakeWatcher() {
    release();
    g_dbus_connection_unregister_object(bus_, object_);
  }

  // Kept apart from the constructor, so the object already answers when the name appears on the
  // bus. The name is requested asynchronously and is gained while the main context runs.
  void own() {
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
  }
  void release() {
    // The exchange leaves 0 behind, so the destructor's call does nothing after a release made by
    // the test.
    if (owner_ != 0) g_bus_unown_name(std::exchange(owner_, 0));
  }
  void set_host(bool present) {
    // The value changes before the signal goes out, so whoever reads the property in answer to the
    // signal gets the new one.
    host_ = present;
    g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  present ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
                                  nullptr);
  }
  bool host_ = true;

 private:
  // GDBus calls this from the main context of the registering thread, which is the test's own, so
  // host_ needs no lock.
  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                gpointer self) {
    return g_variant_new_boolean(static_cast<FakeWatcher*>(self)->host_);
  }

  GDBusConnection* bus_;
  guint object_ = 0;
  guint owner_ = 0;
};

class TrayHostWatchTest : public ::testing::Test {
 protected:
  TrayHostWatchTest() {
    // This also points the session bus address in the environment at the private bus, so it must
    // come before watch_tray_host looks for the bus.
    g_test_dbus_up(dbus_);
    // A connection of its own makes the watcher a separate peer from the watch, as on a real
    // desktop. The message bus flag makes it register with the bus, without which it could not own
    // a name.
    watcher_bus_ = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(dbus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  // The test's watch and watcher are gone by now; the connection goes next, and the bus it used
  // last.
  ~TrayHostWatchTest() override {
    g_object_unref(watcher_bus_);
    g_test_dbus_down(dbus_);
    g_object_unref(dbus_);
  }

  // Runs the main context until the watch has made `count` reports in all.
  void wait_for_reports(std::size_t count) {
    while (reports.size() < count) g_main_context_iteration(nullptr, TRUE);
  }

  GTestDBus* dbus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
  GDBusConnection* watcher_bus_ = nullptr;
  // Never cleared, so the counts the test waits for run on from 1 to 5.
  std::vector<bool> reports;
};

// Each step waits for its report before the next change is made, so two changes cannot melt into
// one. A report that does not come leaves the test waiting, as the wait has no time limit.
TEST_F(TrayHostWatchTest, ReportsNoHostAtStartThenEachChangeOfTheWatcherAndItsHosts) {
  auto watch = watch_tray_host([this](bool present) { reports.push_back(present); });
  ASSERT_NE(watch, nullptr);
  wait_for_reports(1);
  EXPECT_EQ(reports, (std::vector<bool>{false})) << "no watcher on the bus";

  FakeWatcher watcher(watcher_bus_);
  watcher.own();
  wait_for_reports(2);
  EXPECT_EQ(reports.back(), true) << "the watcher came with a host";

  watcher.set_host(false);
  wait_for_reports(3);
  EXPECT_EQ(reports.back(), false) << "its host went away";

  watcher.set_host(true);
  wait_for_reports(4);
  EXPECT_EQ(reports.back(), true) << "a host came back";

  watcher.release();
  wait_for_reports(5);
  EXPECT_EQ(reports.back(), false) << "the watcher left";
}

}  // namespace
}  // namespace corva::platform
