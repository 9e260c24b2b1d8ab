/*
 * Hands out one process-wide authorization object, created on first use and shared by its callers.
 */
#include "platform/linux/linux_microphone_authorization.hpp"

namespace corva::platform {

MicrophoneAuthorization& system_microphone_authorization() {
  static linux_desktop::LinuxMicrophoneAuthorization authorization;
  return authorization;
}

}  // namespace corva::platform
