#pragma once
// Microphone and Accessibility permissions, the install-location check, and opening the matching
// settings panes or the Applications folder. Every operation takes the system facilities it uses
// as a `PermissionsPlatform`; the overloads without one use this system's forms.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "platform/accessibility_trust.hpp"
#include "platform/key_events.hpp"
#include "platform/microphone_authorization.hpp"
#include "util/clock.hpp"
#include "util/process.hpp"

namespace corva::core::permissions {

inline constexpr std::string_view LOG_TARGET = "corva::platform::macos::permissions";

inline constexpr std::string_view PREFERRED_INSTALL_PATH = "/Applications/Corvane.app";
inline constexpr std::string_view MICROPHONE_SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
inline constexpr std::string_view ACCESSIBILITY_SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view ACCESSIBILITY_SETTINGS_FALLBACK_URL =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility";
inline constexpr std::string_view APPLICATIONS_FOLDER = "/Applications";

inline constexpr auto MICROPHONE_ANSWER_TIMEOUT = std::chrono::seconds(30);
inline constexpr auto MICROPHONE_APPLY_TIMEOUT = std::chrono::seconds(5);
inline constexpr auto MICROPHONE_POLL_INTERVAL = std::chrono::milliseconds(150);
// How often the wait for the prompt's answer looks for it.
inline constexpr auto MICROPHONE_ANSWER_POLL_INTERVAL = std::chrono::milliseconds(20);
inline constexpr auto ACCESSIBILITY_APPLY_TIMEOUT = std::chrono::seconds(10);
inline constexpr auto ACCESSIBILITY_POLL_INTERVAL = std::chrono::milliseconds(200);
// Time limit of each `open` child.
inline constexpr auto OPEN_TIME_LIMIT = std::chrono::seconds(5);

using CorvaError = core::CorvaError;

// The system facilities the permission operations use. All pointers must be set.
struct PermissionsPlatform {
  platform::MicrophoneAuthorization* microphone = nullptr;
  platform::AccessibilityTrust* accessibility = nullptr;
  util::ProcessRunner* runner = nullptr;
  const util::Clock* clock = nullptr;
  util::Sleeper* sleeper = nullptr;
  // The running executable's path; nothing when it cannot be determined.
  std::function<std::optional<std::filesystem::path>()> executable_path;
  // False on a system without application bundles or transient locations: the install-location
  // check then passes for any executable.
  bool app_bundles = true;
  // The program that hands an address to the desktop.
  std::string open_program = "open";
  // What `open_program` is given for the Microphone settings pane and for the Applications folder;
  // nothing where this system has no such place, and opening it then fails.
  std::optional<std::string> microphone_settings_address = std::string(MICROPHONE_SETTINGS_URL);
  std::optional<std::string> applications_folder_address = std::string(APPLICATIONS_FOLDER);
  // Where the desktop asks the user whether keys may be sent (a Wayland session): the way keys go,
  // whose state the health check reports and which the Accessibility request asks. nullptr: the
  // trust probes alone.
  platform::KeyEventPoster* key_events = nullptr;
};

// This system's forms (a Linux desktop): microphone authorised, Accessibility trusted when an X
// display with the XTest extension is reachable, `xdg-open`, no bundles, no Microphone settings
// pane and no Applications folder.
const PermissionsPlatform& system_platform();

// Install location.
[[nodiscard]] std::optional<std::filesystem::path> current_app_bundle_path(const PermissionsPlatform& platform);
// The nearest ancestor of `executable` (itself included) whose extension is exactly "app".
[[nodiscard]] std::optional<std::filesystem::path> app_bundle_containing(const std::filesystem::path& executable);
bool is_transient_location(const std::filesystem::path& path);
bool is_preferred_install_path(const std::filesystem::path& path);

// Where an executable runs from on a system without bundles: an installed copy ("<prefix>/bin" beside
// the prefix's desktop entry), the top of a CMake build folder, or somewhere else.
enum class InstallKind { Installed, BuildTree, Elsewhere };
inline constexpr std::string_view INSTALLED_DESKTOP_ENTRY = "share/applications/com.corva.app.desktop";
[[nodiscard]] InstallKind install_kind(const std::filesystem::path& executable);

// Microphone.
[[nodiscard]] std::optional<int> microphone_authorization_status(const PermissionsPlatform& platform);
bool check_microphone_permission(const PermissionsPlatform& platform);
[[nodiscard]] std::expected<void, CorvaError> request_microphone_permission(const PermissionsPlatform& platform);

// Accessibility.
bool check_accessibility_permission(const PermissionsPlatform& platform);
[[nodiscard]] std::expected<void, CorvaError> request_accessibility_permission(const PermissionsPlatform& platform);

// Settings panes and the Applications folder.
[[nodiscard]] std::expected<void, CorvaError> open_microphone_preferences(const PermissionsPlatform& platform);
[[nodiscard]] std::expected<void, CorvaError> open_accessibility_preferences(const PermissionsPlatform& platform);
[[nodiscard]] std::expected<void, CorvaError> open_applications_folder(const PermissionsPlatform& platform);

// The same operations on this system's forms.
bool check_microphone_permission();
[[nodiscard]] std::expected<void, CorvaError> request_microphone_permission();
bool check_accessibility_permission();
[[nodiscard]] std::expected<void, CorvaError> request_accessibility_permission();
[[nodiscard]] std::expected<void, CorvaError> open_microphone_preferences();
[[nodiscard]] std::expected<void, CorvaError> open_accessibility_preferences();
[[nodiscard]] std::expected<void, CorvaError> open_applications_folder();

}  // namespace corva::core::permissions

namespace corva::core {

// Missing-item names of the health check, in the order they are appended.
inline constexpr std::string_view MISSING_INSTALL_TO_APPLICATIONS = "InstallToApplications";
inline constexpr std::string_view MISSING_ACCESSIBILITY = "Accessibility";
inline constexpr std::string_view MISSING_MICROPHONE = "Microphone";

// Where the desktop asks whether keys may be sent, the health check's list ends with the keyboard's
// state for the pages ("KeyAccess:granted", ":not_asked", ":refused", ":not_offered"); it is no
// missing item ("Accessibility" is one when keys cannot be sent).
inline constexpr std::string_view KEY_ACCESS_PREFIX = "KeyAccess:";
std::string key_access_entry(platform::KeyAccess access);
bool is_key_access_entry(std::string_view name);
// The list without the keyboard's state: what the user must still do.
std::vector<std::string> missing_items(std::vector<std::string> names);

class PermissionsManager {
 public:
  using Platform = permissions::PermissionsPlatform;

  // The missing items: install location, then Accessibility, then Microphone (then the keyboard's
  // state where the desktop asks for it).
  static std::vector<std::string> health_check(const Platform& platform = permissions::system_platform());
  // The same list without the health check's log lines, each probe asked only as far as needed:
  // for the periodic refresh, which reports only changes.
  static std::vector<std::string> quiet_check(const Platform& platform = permissions::system_platform());
  [[nodiscard]] static std::expected<void, core::CorvaError> request_microphone_permission(
      const Platform& platform = permissions::system_platform());
  [[nodiscard]] static std::expected<void, core::CorvaError> request_accessibility_permission(
      const Platform& platform = permissions::system_platform());
};

}  // namespace corva::core
