/*
 * Calls the system and permission commands as the page would and compares whole replies, error
 * texts included. The tests script the simulated machine first, changing its devices, missing
 * permissions or opener result, and then read the effects back from replies, emitted events, log
 * lines or the list of opened places. Since the machine keeps its state between calls within a
 * test, many cases depend on the order of their steps.
 */
#include "page_fixture.hpp"

#include "core/app_event.hpp"

namespace corva::commands {
namespace {

using platform::audio::SimAudioDevice;
using platform::audio::SimDeviceSpec;
using testing::failure;
using testing::json;
using testing::PageCommandsTest;
using testing::Reply;

// Builds a simulated device. With input false the supported input configurations are an empty
// list, not an unset one, and this is what makes the device count as having no input.
std::shared_ptr<SimAudioDevice> device(std::string name, bool input = true) {
  SimDeviceSpec spec;
  spec.name = std::move(name);
  if (!input) spec.supported_configs = std::vector<platform::audio::SupportedInputConfigRange>{};
  return std::make_shared<SimAudioDevice>(std::move(spec));
}

class SystemCommandsTest : public PageCommandsTest {};

TEST_F(SystemCommandsTest, IdentityAndModeReplies) {
  EXPECT_EQ(call("get_app_version"), Reply(json("1.0.15")));
  EXPECT_EQ(call("get_platform"), Reply(json("linux")));
  EXPECT_EQ(call("get_portable_mode"), Reply(json(false)));
  // The flag is changed between two calls of one test, so the reply has to follow the machine's
  // current state and not a value kept from the first call. The platform name must not change with
  // it.
  machine->portable = true;
  EXPECT_EQ(call("get_portable_mode"), Reply(json(true)));
  EXPECT_EQ(call("get_platform"), Reply(json("linux")));
}

TEST_F(SystemCommandsTest, WindowButtonLayoutIsTheDesktops) {
  EXPECT_EQ(call("get_window_button_layout"), Reply(json("menu:minimize,maximize,close")));
  shell->set_window_button_layout("close,minimize:appmenu");
  EXPECT_EQ(call("get_window_button_layout"), Reply(json("close,minimize:appmenu")));
}

TEST(SystemServices, TheVersionIsTheOneTheBuildIsMadeWith) {
  // The project's version in CMake, which the generated application context carries.
  EXPECT_EQ(CommandServices::system().app_version, CORVA_PROJECT_VERSION);
}

TEST_F(SystemCommandsTest, RuntimeStateReadsTheCoordinatorFlags) {
  EXPECT_EQ(call("get_runtime_state"), Reply(json::parse(R"({"is_recording": false, "is_processing": false})")));
  { (**coordinator->lock())->app_state()->set_processing(true); }
  // The guard returned by lock() is a temporary of the statement above, so the coordinator is
  // unlocked again before the command runs.
  const auto reply = call("get_runtime_state");
  ASSERT_TRUE(reply.has_value());
  // Comparing the dumped text rather than a parsed value also pins the key order and the compact
  // form.
  EXPECT_EQ(reply->dump(), R"({"is_recording":false,"is_processing":true})");
}

TEST_F(SystemCommandsTest, AutostartStateComesFromTheLoginEntry) {
  EXPECT_EQ(call("get_autostart_enabled"), Reply(json(false)));
  machine->autostart_enabled = true;
  EXPECT_EQ(call("get_autostart_enabled"), Reply(json(true)));
  // The machine's answer can be an error instead of a bool, and the command then fails with that
  // error behind its "Platform error: " prefix instead of reporting autostart as off.
  machine->autostart_enabled =
      std::unexpected(core::CorvaError::platform("Failed to resolve HOME for launch agent path: unset"));
  EXPECT_EQ(call("get_autostart_enabled"),
            failure("Platform error: Failed to resolve HOME for launch agent path: unset"));
}

TEST_F(SystemCommandsTest, BothDeviceListsAreTheInputDevicesWithoutVirtualOnes) {
  // The default index 3 counts over all four devices, before filtering. The loopback and the
  // speakers drop out, so the built-in microphone moves from index 3 to second place in the reply
  // and must still be marked as the default.
  machine->audio_host = std::make_shared<platform::audio::SimAudioHost>(
      std::vector<std::shared_ptr<SimAudioDevice>>{device("USB Mic"), device("Virtual Loopback"),
                                                   device("Speakers", false), device("Built-in Microphone")},
      3);
  const json expected =
      json::parse(R"([{"name": "USB Mic", "is_default": false}, {"name": "Built-in Microphone", "is_default": true}])");
  EXPECT_EQ(call("list_microphones"), Reply(expected));
  // The output command is expected to give the same input devices, so "Speakers" is absent here
  // too.
  EXPECT_EQ(call("list_output_devices"), Reply(expected));
}

TEST_F(SystemCommandsTest, DeviceListFailures) {
  for (const char* command : {"list_microphones", "list_output_devices"}) {
    // The only device is a virtual one. Once it is filtered out nothing remains, and that is
    // reported as an error rather than as an empty list, even though the host names index 0 as its
    // default.
    machine->audio_host = std::make_shared<platform::audio::SimAudioHost>(
        std::vector<std::shared_ptr<SimAudioDevice>>{device("VB-Audio Cable")}, 0);
    EXPECT_EQ(call(command), failure("Failed to list microphones: Audio error: No microphone found")) << command;
    // Here enumeration itself fails. The host's text "host gone" ends up behind three prefixes:
    // the command's, the audio error's and the enumeration's.
    machine->audio_host = std::make_shared<platform::audio::SimAudioHost>(
        std::vector<std::shared_ptr<SimAudioDevice>>{}, std::nullopt, "host gone");
    EXPECT_EQ(call(command), failure("Failed to list microphones: Audio error: Failed to enumerate devices: host gone"))
        << command;
  }
}

TEST_F(SystemCommandsTest, OpenSettingsFileRepliesNullEvenWhenTheOpenerFails) {
  // The opener's error is not passed on to the page. The recorded place is what proves that
  // opening was attempted.
  machine->open_result = std::unexpected(core::CorvaError::platform("no opener"));
  EXPECT_EQ(call("open_settings_file"), Reply(json(nullptr)));
  EXPECT_EQ(machine->opened, std::vector<std::string>{"settings file"});
}

TEST_F(SystemCommandsTest, CancelRecordingWhileIdleChangesNothing) {
  EXPECT_EQ(call("cancel_recording"), Reply(json(nullptr)));
  // Two log lines tell the cases apart: the first shows that the command ran, the second that it
  // found nothing to cancel. The null reply alone would not show this, as a real cancel gives the
  // same one.
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva_vexa_lib", "[VEXA] cancel_recording called"));
  EXPECT_TRUE(logs.contains_text("Recording cancelled but not recording or processing, ignoring"));
  EXPECT_EQ(call("get_runtime_state"), Reply(json::parse(R"({"is_recording": false, "is_processing": false})")));
}

TEST_F(SystemCommandsTest, CancelRecordingWhileProcessingReturnsToIdle) {
  { (**coordinator->lock())->app_state()->set_processing(true); }
  EXPECT_EQ(call("cancel_recording"), Reply(json(nullptr)));
  // Processing counts as cancellable although no recording is active, and the flag is already
  // cleared when the reply arrives.
  EXPECT_FALSE((**coordinator->lock())->app_state()->is_processing());
}

class PermissionCommandsTest : public PageCommandsTest {};

// An event is sent only when the list differs from the last known one, which starts out empty.
// Here the replies go from empty to two entries and then repeat those two, giving zero, one and
// still one event.
TEST_F(PermissionCommandsTest, CheckPermissionsRepliesTheMissingListAndAnnouncesOnlyChanges) {
  EXPECT_EQ(call("check_permissions"), Reply(json::array()));
  EXPECT_TRUE(events("permissions-changed").empty());

  machine->missing = {"Accessibility", "Microphone"};
  EXPECT_EQ(call("check_permissions"), Reply(json::parse(R"(["Accessibility", "Microphone"])")));
  // This has to stop the test on failure, because the next line indexes the first event.
  ASSERT_EQ(events("permissions-changed").size(), 1u);
  EXPECT_EQ(events("permissions-changed")[0].payload, json::parse(R"(["Accessibility", "Microphone"])"));
  EXPECT_EQ(call("check_permissions"), Reply(json::parse(R"(["Accessibility", "Microphone"])")));
  EXPECT_EQ(events("permissions-changed").size(), 1u);
}

TEST_F(PermissionCommandsTest, CheckPermissionsCarriesTheWaylandKeyboardsState) {
  for (const char* list :
       {R"(["KeyAccess:granted"])", R"(["KeyAccess:not_asked"])", R"(["Accessibility", "KeyAccess:refused"])",
        R"(["Accessibility", "KeyAccess:not_offered"])"}) {
    SCOPED_TRACE(list);
    // Each list differs from the one before it, so every round is a change and the newest event
    // carries that round's list. The entries with a state suffix must arrive unaltered, both alone
    // and next to a plain permission name.
    machine->missing = json::parse(list).get<std::vector<std::string>>();
    EXPECT_EQ(call("check_permissions"), Reply(json::parse(list)));
    EXPECT_EQ(events("permissions-changed").back().payload, json::parse(list));
  }
}

// A request refreshes the missing list after it succeeds and after it fails. The event count
// therefore follows changes of the list, not the outcome of the request: zero while nothing is
// missing, one after Accessibility goes missing, two once the list is empty again.
TEST_F(PermissionCommandsTest, RequestsReplyTheServiceTextAndRefreshTheStateEitherWay) {
  EXPECT_EQ(call("request_microphone_permission"), Reply(json(nullptr)));
  EXPECT_TRUE(events("permissions-changed").empty());

  // Granted in the system settings while the request waited: the change is announced.
  machine->missing = {"Accessibility"};
  machine->accessibility_request = std::unexpected(core::CorvaError::platform(
      "Timed out waiting for macOS to apply Accessibility permission. Try Recheck or open Accessibility settings."));
  EXPECT_EQ(
      call("request_accessibility_permission"),
      failure("Platform error: Timed out waiting for macOS to apply Accessibility permission. Try Recheck or open "
              "Accessibility settings."));
  ASSERT_EQ(events("permissions-changed").size(), 1u);

  // Going back to an empty list is a change as well, so the second event is expected even though
  // this microphone request is denied.
  machine->missing = {};
  machine->microphone_request =
      std::unexpected(core::CorvaError::audio("Microphone permission is denied. Please enable it in macOS settings."));
  EXPECT_EQ(call("request_microphone_permission"),
            failure("Audio error: Microphone permission is denied. Please enable it in macOS settings."));
  EXPECT_EQ(events("permissions-changed").size(), 2u);
}

TEST_F(PermissionCommandsTest, OpeningSystemPlacesReportsTheirFailures) {
  const std::pair<const char*, const char*> commands[] = {{"open_microphone_preferences", "microphone pane"},
                                                          {"open_accessibility_preferences", "accessibility pane"},
                                                          {"open_applications_folder", "applications folder"}};
  for (const auto& [command, place] : commands) {
    // Clears the error that the previous round left in the machine; without this the success case
    // would fail from the second command on.
    machine->open_result = {};
    EXPECT_EQ(call(command), Reply(json(nullptr))) << command;
    machine->open_result =
        std::unexpected(core::CorvaError::platform("Failed to open System Preferences: no such pane here"));
    EXPECT_EQ(call(command), failure("Platform error: Failed to open System Preferences: no such pane here"))
        << command;
    // The place is recorded on failed attempts too, so this checks that each command went to its
    // own target.
    EXPECT_EQ(machine->opened.back(), place);
  }
  // The page's arguments never reach the opener.
  EXPECT_EQ(call("open_applications_folder", json{{"path", "; rm -rf ~"}}),
            failure("Platform error: Failed to open System Preferences: no such pane here"));
  // The failure expected above is the one the loop's last round left in open_result.
  EXPECT_EQ(machine->opened.back(), "applications folder");
}

TEST_F(PermissionCommandsTest, DebugSetMissingPermissionsNeverSucceeds) {
  EXPECT_EQ(call("debug_set_missing_permissions", json{{"missing", {"Microphone"}}}),
            failure("debug_set_missing_permissions is only supported on Windows"));
  // Without its argument the command gives the argument error and not the platform refusal, so
  // arguments are checked before the command's own answer.
  EXPECT_EQ(call("debug_set_missing_permissions"),
            failure("invalid args `missing` for command `debug_set_missing_permissions`: command "
                    "debug_set_missing_permissions missing required key missing"));
}

}  // namespace
}  // namespace corva::commands
