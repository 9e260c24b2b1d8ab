// An audio host that keeps one back-end host and what its devices reported (names, default and
// supported input configurations) until the machine's device list changes. Probing a device's
// formats and initialising a back end are slow on a real sound server; recording starts and the
// microphone list reuse the results instead. Failed look-ups are not kept, so they are retried.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_backend.hpp"

namespace corva::platform::audio {

class CachedAudioHost final : public AudioHost {
 public:
  using HostFactory = std::function<std::shared_ptr<AudioHost>()>;
  // A text that changes whenever the machine's device list changes.
  using DeviceListSignature = std::function<std::string()>;

  CachedAudioHost(HostFactory make_host, DeviceListSignature signature);

  std::string name() const override;
  DevicePtr default_input_device() override;
  [[nodiscard]] Result<std::vector<DevicePtr>> devices() override;

 private:
  // Makes a fresh host and forgets every kept result when the signature moved (or on first use).
  void refresh_locked() const;

  HostFactory make_host_;
  DeviceListSignature signature_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<AudioHost> host_;
  mutable std::string host_signature_;
  mutable bool default_known_ = false;
  mutable DevicePtr default_device_;
  mutable std::optional<std::vector<DevicePtr>> devices_;
};

}  // namespace corva::platform::audio
