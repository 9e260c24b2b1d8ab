// The audio back end the dictation engine captures through: a host with devices, their
// input configurations, and typed input streams that call back on the back end's own thread.
//
// Contract of every form:
// - a stream delivers nothing before `play` and nothing after its destructor has returned;
// - data callbacks receive interleaved samples of the stream's format;
// - every error is a text (the back end's own wording).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corva::platform::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8" ... "F64": the text used in log lines and error messages.
std::string_view sample_format_name(SampleFormat format);

struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

// One supported input configuration range of a device.
struct SupportedInputConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  SampleFormat sample_format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;  // absent: unknown
};

// A concrete stream configuration; streams always use the back end's default buffer size.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat sample_format = SampleFormat::F32;

  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// The range taken at the given rate (the caller checks that the rate lies in the range).
StreamConfig with_sample_rate(const SupportedInputConfigRange& range, std::uint32_t sample_rate);

template <class T>
using Result = std::expected<T, std::string>;

template <class Sample>
using DataCallback = std::function<void(std::span<const Sample>)>;
using ErrorCallback = std::function<void(std::string_view)>;

// An open input stream. Destroying it stops capture; once the destructor has returned no
// callback of this stream runs or will run.
class InputStream {
 public:
  virtual ~InputStream() = default;
  [[nodiscard]] virtual Result<void> play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  [[nodiscard]] virtual Result<std::string> name() const = 0;
  [[nodiscard]] virtual Result<StreamConfig> default_input_config() const = 0;
  // Empty for a device without input.
  [[nodiscard]] virtual Result<std::vector<SupportedInputConfigRange>> supported_input_configs() const = 0;

  [[nodiscard]] virtual Result<std::unique_ptr<InputStream>> build_input_stream_f32(const StreamConfig& config,
                                                                                    DataCallback<float> on_data,
                                                                                    ErrorCallback on_error) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<InputStream>> build_input_stream_i16(const StreamConfig& config,
                                                                                    DataCallback<std::int16_t> on_data,
                                                                                    ErrorCallback on_error) = 0;
  [[nodiscard]] virtual Result<std::unique_ptr<InputStream>> build_input_stream_u16(const StreamConfig& config,
                                                                                    DataCallback<std::uint16_t> on_data,
                                                                                    ErrorCallback on_error) = 0;
};

using DevicePtr = std::shared_ptr<AudioDevice>;

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::string name() const = 0;
  virtual DevicePtr default_input_device() = 0;  // null when there is none
  // Every device of the host, in the host's order (input-only, output-only and duplex).
  [[nodiscard]] virtual Result<std::vector<DevicePtr>> devices() = 0;
};

// Devices that offer at least one input configuration, in the host's order. A device whose
// configurations cannot be listed is left out.
[[nodiscard]] Result<std::vector<DevicePtr>> input_devices(AudioHost& host);

// The host of this machine (PortAudio on Linux): one per process, which keeps what its devices
// reported until the device list changes.
std::shared_ptr<AudioHost> default_host();

}  // namespace corva::platform::audio
