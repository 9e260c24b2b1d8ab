/*
 * Wraps a simulated input device so that its data callback is delayed, and offers the wrapped
 * device through a one-device audio host. Names and configurations are forwarded unchanged; only
 * the data callback given when a stream is built is replaced, by one that sleeps and then calls
 * the original.
 */
#pragma once
// A sim microphone that plays its blocks at the pace of a real device: each block reaches the
// capture one block length after the previous one, so the level meter sees a stream over time
// rather than one burst.

#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_backend.hpp"
#include "platform/sim/sim_audio.hpp"

namespace corva::e2e {

class PacedMicrophone final : public platform::audio::AudioDevice {
 public:
  // The length is not checked against the stream: it has to match the blocks the device delivers.
  // For example, 480 frames at 48 kHz call for 10 ms.
  PacedMicrophone(std::shared_ptr<platform::audio::SimAudioDevice> device, std::chrono::milliseconds block_length)
      : device_(std::move(device)), block_length_(block_length) {}

  [[nodiscard]] platform::audio::Result<std::string> name() const override { return device_->name(); }
  [[nodiscard]] platform::audio::Result<platform::audio::StreamConfig> default_input_config() const override {
    return device_->default_input_config();
  }
  [[nodiscard]] platform::audio::Result<std::vector<platform::audio::SupportedInputConfigRange>>
  supported_input_configs() const override {
    return device_->supported_input_configs();
  }
  [[nodiscard]] platform::audio::Result<std::unique_ptr<platform::audio::InputStream>> build_input_stream_f32(
      const platform::audio::StreamConfig& config, platform::audio::DataCallback<float> on_data,
      platform::audio::ErrorCallback on_error) override {
    // Only data is paced; the error callback is handed over as it is, so errors gain no delay
    // here.
    return device_->build_input_stream_f32(config, paced(std::move(on_data)), std::move(on_error));
  }
  [[nodiscard]] platform::audio::Result<std::unique_ptr<platform::audio::InputStream>> build_input_stream_i16(
      const platform::audio::StreamConfig& config, platform::audio::DataCallback<std::int16_t> on_data,
      platform::audio::ErrorCallback on_error) override {
    return device_->build_input_stream_i16(config, paced(std::move(on_data)), std::move(on_error));
  }
  [[nodiscard]] platform::audio::Result<std::unique_ptr<platform::audio::InputStream>> build_input_stream_u16(
      const platform::audio::StreamConfig& config, platform::audio::DataCallback<std::uint16_t> on_data,
      platform::audio::ErrorCallback on_error) override {
    return device_->build_input_stream_u16(config, paced(std::move(on_data)), std::move(on_error));
  }

 private:
  // One template serves all three sample formats, so they share the same timing.
  template <class Sample>
  platform::audio::DataCallback<Sample> paced(platform::audio::DataCallback<Sample> on_data) const {
    // The closure holds its own copy of the length and not this object, so it stays valid if the
    // wrapper is destroyed before the stream.
    return [on_data = std::move(on_data), length = block_length_](std::span<const Sample> block) {
      // Sleeping first delays even the first block: with 10 ms blocks, the third arrives after at
      // least 30 ms. The sleep blocks the thread that delivers the data.
      std::this_thread::sleep_for(length);
      // The span is passed on without a copy, which works because the call happens before the
      // device's own callback returns.
      on_data(block);
    };
  }

  std::shared_ptr<platform::audio::SimAudioDevice> device_;
  std::chrono::milliseconds block_length_;
};

// A host whose only device, also its default input, is `microphone`.
class SingleMicrophoneHost final : public platform::audio::AudioHost {
 public:
  explicit SingleMicrophoneHost(platform::audio::DevicePtr microphone) : microphone_(std::move(microphone)) {}

  std::string name() const override { return "Sim"; }
  // The same pointer is given here and in the device list, so both routes lead to one microphone.
  platform::audio::DevicePtr default_input_device() override { return microphone_; }
  [[nodiscard]] platform::audio::Result<std::vector<platform::audio::DevicePtr>> devices() override {
    return std::vector<platform::audio::DevicePtr>{microphone_};
  }

 private:
  platform::audio::DevicePtr microphone_;
};

}  // namespace corva::e2e
