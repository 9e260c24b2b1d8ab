// This system's permission facilities and the operations that use them.

#include "core/permissions.hpp"
#include "platform/accessibility_trust.hpp"
#include "platform/desktop_traits.hpp"
#include "platform/executable_path.hpp"
#include "platform/microphone_authorization.hpp"
#include "platform/session_forms.hpp"

namespace corva::core::permissions {

namespace {

// Turns a desktop flag into an optional address. The open functions take an empty one as "this
// system has no such place" and return an error without running anything.
std::optional<std::string> address_if(bool exists, std::string_view address) {
  if (!exists) return std::nullopt;
  return std::string(address);
}

}  // namespace

// Built on the first call and shared from then on. Initialisation of a local static is
// thread-safe, and the reference stays valid until static objects are destroyed at exit.
const PermissionsPlatform& system_platform() {
  const platform::DesktopTraits& desktop = platform::system_desktop_traits();
  static const PermissionsPlatform platform{
      .microphone = &platform::system_microphone_authorization(),
      .accessibility = &platform::session_accessibility_trust(),
      .runner = &util::system_process_runner(),
      .clock = &util::system_clock(),
      .sleeper = &util::thread_sleeper(),
      .executable_path = []() -> std::optional<std::filesystem::path> {
        // The path is looked up each time the function is called, not when the record is built. A
        // failed lookup becomes an empty optional, so its error is dropped.
        auto path = platform::current_executable_path();
        if (!path) return std::nullopt;
        return *path;
      },
      .app_bundles = desktop.app_bundles,
      .open_program = std::string(desktop.open_program),
      .microphone_settings_address = address_if(desktop.microphone_settings_pane, MICROPHONE_SETTINGS_URL),
      .applications_folder_address = address_if(desktop.applications_folder, APPLICATIONS_FOLDER),
      .key_events = platform::session_key_access(),
  };
  return platform;
}

// From here on, the forms without a parameter pass the shared system record to the forms that take
// a platform, which hold the logic. A change of behaviour belongs in those.
bool check_microphone_permission() { return check_microphone_permission(system_platform()); }
std::expected<void, CorvaError> request_microphone_permission() {
  return request_microphone_permission(system_platform());
}
bool check_accessibility_permission() { return check_accessibility_permission(system_platform()); }
std::expected<void, CorvaError> request_accessibility_permission() {
  return request_accessibility_permission(system_platform());
}
std::expected<void, CorvaError> open_microphone_preferences() { return open_microphone_preferences(system_platform()); }
std::expected<void, CorvaError> open_accessibility_preferences() {
  return open_accessibility_preferences(system_platform());
}
std::expected<void, CorvaError> open_applications_folder() { return open_applications_folder(system_platform()); }

}  // namespace corva::core::permissions
