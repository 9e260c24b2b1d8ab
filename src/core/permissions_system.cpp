// This system's permission facilities and the operations that use them.

#include "core/permissions.hpp"
#include "platform/executable_path.hpp"
#include "platform/linux/linux_microphone_authorization.hpp"
#include "platform/linux/open_program.hpp"
#include "platform/linux/xtest_accessibility_trust.hpp"

namespace corva::core::permissions {

const PermissionsPlatform& system_platform() {
  static platform::linux_desktop::LinuxMicrophoneAuthorization microphone;
  static platform::linux_desktop::XTestAccessibilityTrust accessibility;
  static const PermissionsPlatform platform{
      .microphone = &microphone,
      .accessibility = &accessibility,
      .runner = &util::system_process_runner(),
      .clock = &util::system_clock(),
      .sleeper = &util::thread_sleeper(),
      .executable_path = []() -> std::optional<std::filesystem::path> {
        auto path = platform::current_executable_path();
        if (!path) return std::nullopt;
        return *path;
      },
      .app_bundles = false,
      .open_program = std::string(platform::linux_desktop::OPEN_PROGRAM),
      .microphone_settings_address = std::nullopt,
      .applications_folder_address = std::nullopt,
  };
  return platform;
}

bool check_microphone_permission() { return check_microphone_permission(system_platform()); }
std::expected<void, CorvaError> request_microphone_permission() { return request_microphone_permission(system_platform()); }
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
