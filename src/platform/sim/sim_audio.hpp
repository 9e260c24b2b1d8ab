// In-process audio host for tests: scripted devices and configurations, and input streams
// that deliver given sample blocks on a thread of their own once played.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_backend.hpp"

namespace corva::platform::audio {

// One block of interleaved samples; its type must match the format of the stream built.
using SimBlock = std::variant<std::vector<float>, std::vector<std::int16_t>, std::vector<std::uint16_t>>;

struct SimDeviceSpec {
  Result<std::string> name = std::string("Sim Microphone");
  Result<StreamConfig> default_config = StreamConfig{1, 48000, SampleFormat::F32};
  // Empty: an output-only device.
  Result<std::vector<SupportedInputConfigRange>> supported_configs =
      std::vector<SupportedInputConfigRange>{{1, 48000, 48000, SampleFormat::F32, std::nullopt}};
  std::vector<SimBlock> blocks;            // delivered in order by every stream once played
  std::vector<std::string> stream_errors;  // sent to the error callback after the blocks
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
};

// Splits mono or interleaved samples into blocks of `frames_per_block` frames.
std::vector<SimBlock> split_into_blocks(const std::vector<float>& samples, std::size_t frames_per_block,
                                        std::size_t channels = 1);

class SimAudioDevice final : public AudioDevice {
 public:
  explicit SimAudioDevice(SimDeviceSpec spec);

  [[nodiscard]] Result<std::string> name() const override;
  [[nodiscard]] Result<StreamConfig> default_input_config() const override;
  [[nodiscard]] Result<std::vector<SupportedInputConfigRange>> supported_input_configs() const override;
  [[nodiscard]] Result<std::unique_ptr<InputStream>> build_input_stream_f32(const StreamConfig& config,
                                                                            DataCallback<float> on_data,
                                                                            ErrorCallback on_error) override;
  [[nodiscard]] Result<std::unique_ptr<InputStream>> build_input_stream_i16(const StreamConfig& config,
                                                                            DataCallback<std::int16_t> on_data,
                                                                            ErrorCallback on_error) override;
  [[nodiscard]] Result<std::unique_ptr<InputStream>> build_input_stream_u16(const StreamConfig& config,
                                                                            DataCallback<std::uint16_t> on_data,
                                                                            ErrorCallback on_error) override;

  // Replaces the blocks that streams built from now on deliver.
  void set_blocks(std::vector<SimBlock> blocks);

  struct Stats {
    std::size_t streams_built = 0;
    std::size_t streams_open = 0;      // built and not yet destroyed
    std::size_t blocks_delivered = 0;  // callbacks that have returned, over all streams
    std::size_t errors_delivered = 0;  // error callbacks that have returned, over all streams
    std::optional<StreamConfig> last_config;
  };
  Stats stats() const;
  // Waits until `count` blocks have been delivered in total; false when `limit` passed first.
  bool wait_for_blocks(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Waits until `count` stream errors have been delivered in total.
  bool wait_for_errors(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  struct Shared;

 private:
  template <class Sample>
  [[nodiscard]] Result<std::unique_ptr<InputStream>> build(const StreamConfig& config, SampleFormat format,
                                                           DataCallback<Sample> on_data, ErrorCallback on_error);

  SimDeviceSpec spec_;
  std::shared_ptr<Shared> shared_;
};

class SimAudioHost final : public AudioHost {
 public:
  // `default_input` indexes `devices`; absent: no default input device.
  SimAudioHost(std::vector<std::shared_ptr<SimAudioDevice>> devices, std::optional<std::size_t> default_input,
               std::optional<std::string> enumerate_error = std::nullopt);

  std::string name() const override { return "Sim"; }
  DevicePtr default_input_device() override;
  [[nodiscard]] Result<std::vector<DevicePtr>> devices() override;

 private:
  std::vector<std::shared_ptr<SimAudioDevice>> devices_;
  std::optional<std::size_t> default_input_;
  std::optional<std::string> enumerate_error_;
};

}  // namespace corva::platform::audio
