#pragma once
// A Linux desktop keeps no microphone permission database: capture is always authorised.

#include "platform/microphone_authorization.hpp"

namespace corva::platform::linux_desktop {

class LinuxMicrophoneAuthorization final : public MicrophoneAuthorization {
 public:
  bool capture_device_available() override { return true; }
  int authorization_status() override { return kMicrophoneAuthorized; }
  bool can_request_access() override { return true; }
  void request_access(std::function<void(bool granted)> completion) override { completion(true); }
};

}  // namespace corva::platform::linux_desktop
