#pragma once
// The system's record of whether this process may capture audio, and its request prompt.

#include <functional>

namespace corva::platform {

// Authorisation status codes: 0 not determined, 1 restricted, 2 denied, 3 authorized.
inline constexpr int kMicrophoneNotDetermined = 0;
inline constexpr int kMicrophoneRestricted = 1;
inline constexpr int kMicrophoneDenied = 2;
inline constexpr int kMicrophoneAuthorized = 3;

class MicrophoneAuthorization {
 public:
  virtual ~MicrophoneAuthorization() = default;

  // False when the capture-device facility is missing from the running system.
  virtual bool capture_device_available() = 0;
  // The current status code (only meaningful when the facility is available).
  virtual int authorization_status() = 0;
  // False when the facility cannot prompt for access on this system.
  virtual bool can_request_access() = 0;
  // Asks the user. `completion` may run later, on any thread, or never; it may also be
  // destroyed without running.
  virtual void request_access(std::function<void(bool granted)> completion) = 0;
};

// This system's form (lives as long as the process).
MicrophoneAuthorization& system_microphone_authorization();

}  // namespace corva::platform
