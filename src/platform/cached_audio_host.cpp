/*
 * Puts a cache in front of an audio host at two levels: the host object with its device list, and
 * each device's own descriptions. Every public call of the host takes the mutex and runs
 * refresh_locked first, which drops everything kept once the signature text differs. Devices are
 * handed out as wrappers that answer repeated queries from memory and pass stream building
 * straight on to the back end. A wrapper that a caller still holds after a refresh keeps its old
 * device and its old answers.
 */
#include "platform/cached_audio_host.hpp"

#include <optional>

namespace corva::platform::audio {
namespace {

// Forwards to a back-end device and keeps its successful descriptions.
class CachedAudioDevice final : public AudioDevice {
 public:
  explicit CachedAudioDevice(DevicePtr inner) : inner_(std::move(inner)) {}

  Result<std::string> name() const override {
    return kept(name_, [&] { return inner_->name(); });
  }
  Result<StreamConfig> default_input_config() const override {
    return kept(default_config_, [&] { return inner_->default_input_config(); });
  }
  Result<std::vector<SupportedInputConfigRange>> supported_input_configs() const override {
    return kept(supported_, [&] { return inner_->supported_input_configs(); });
  }

  Result<std::unique_ptr<InputStream>> build_input_stream_f32(const StreamConfig& config, DataCallback<float> on_data,
                                                              ErrorCallback on_error) override {
    return inner_->build_input_stream_f32(config, std::move(on_data), std::move(on_error));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_i16(const StreamConfig& config,
                                                              DataCallback<std::int16_t> on_data,
                                                              ErrorCallback on_error) override {
    return inner_->build_input_stream_i16(config, std::move(on_data), std::move(on_error));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_u16(const StreamConfig& config,
                                                              DataCallback<std::uint16_t> on_data,
                                                              ErrorCallback on_error) override {
    return inner_->build_input_stream_u16(config, std::move(on_data), std::move(on_error));
  }

 private:
  // Answers from the slot when it is filled; otherwise fetches and stores a success only. The lock
  // is held during the fetch, so threads asking at the same time cause one successful probe, and
  // the others wait for it.
  template <class T, class Fetch>
  Result<T> kept(std::optional<T>& slot, Fetch fetch) const {
    std::lock_guard lock(mutex_);
    if (slot) return *slot;
    Result<T> fetched = fetch();
    if (fetched) slot = *fetched;
    return fetched;
  }

  DevicePtr inner_;
  mutable std::mutex mutex_;
  mutable std::optional<std::string> name_;
  mutable std::optional<StreamConfig> default_config_;
  mutable std::optional<std::vector<SupportedInputConfigRange>> supported_;
};

}  // namespace

CachedAudioHost::CachedAudioHost(HostFactory make_host, DeviceListSignature signature)
    : make_host_(std::move(make_host)), signature_(std::move(signature)) {}

std::string CachedAudioHost::name() const {
  std::lock_guard lock(mutex_);
  refresh_locked();
  return host_->name();
}

void CachedAudioHost::refresh_locked() const {
  // Read before the host is made: if the device list changes meanwhile, the older text is stored
  // and the next call refreshes again.
  std::string current = signature_();
  if (host_ && current == host_signature_) return;
  default_device_.reset();
  default_known_ = false;
  devices_.reset();
  host_.reset();  // the old host goes first, so the back end can take the new device list
  host_ = make_host_();
  host_signature_ = std::move(current);
}

DevicePtr CachedAudioHost::default_input_device() {
  std::lock_guard lock(mutex_);
  refresh_locked();
  // The flag is separate from the pointer because null is a valid answer: having no default device
  // is remembered too, until the next refresh.
  if (!default_known_) {
    DevicePtr inner = host_->default_input_device();
    default_device_ = inner ? std::make_shared<CachedAudioDevice>(std::move(inner)) : nullptr;
    default_known_ = true;
  }
  return default_device_;
}

Result<std::vector<DevicePtr>> CachedAudioHost::devices() {
  std::lock_guard lock(mutex_);
  refresh_locked();
  if (!devices_) {
    auto inner = host_->devices();
    if (!inner) return std::unexpected(inner.error());
    std::vector<DevicePtr> wrapped;
    wrapped.reserve(inner->size());
    // These wrappers are separate from the one for the default device, so the same device fills
    // its slots once in each.
    for (auto& device : *inner) wrapped.push_back(std::make_shared<CachedAudioDevice>(std::move(device)));
    devices_ = std::move(wrapped);
  }
  // Returns a copy of the list, whose pointers share the kept wrappers and so their cached
  // descriptions.
  return *devices_;
}

}  // namespace corva::platform::audio
