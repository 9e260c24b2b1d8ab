/*
 * Captures sound through PortAudio: a host lists devices, a device probes formats and builds
 * streams, and a stream passes samples to a callback on PortAudio's own thread. Hosts, devices and
 * streams share one PaSession, so the library stays initialised until the last of them is gone.
 * Initialising, probing, opening and closing run under one mutex. The process-wide host at the end
 * wraps this one in a cache that is also given a signature of ALSA's device lists.
 */
#include "platform/linux/portaudio_audio.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/cached_audio_host.hpp"

namespace corva::platform::audio {
namespace {

std::string pa_error_text(PaError error) { return Pa_GetErrorText(error); }

// PortAudio's set-up calls are not safe to run concurrently (the microphone list and the
// audio service may use the host on different threads).
std::mutex& pa_mutex() {
  // Not recursive: code that holds this lock must not call a function that takes it, such as
  // PaDevice::opens, or destroy a PaSession.
  static std::mutex mutex;
  return mutex;
}

// ALSA keeps every plug-in it loaded until its global configuration is freed, and PortAudio's
// device scan opens every device the configuration defines (the a52 encoder alone maps libavcodec
// and a dozen codecs). Freeing it after the scan, the format probes and each stream keeps idle
// memory to what open streams use: open devices hold their own plug-ins, and the next open reads
// the configuration again in about a millisecond. Called with the PortAudio lock held.
void release_alsa_plugins() {
  // libgomp, which some plug-ins' codec libraries bring in, stays once loaded: its constructor
  // allocates state that nothing frees, so every unload would leak it.
  if (void* gomp = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(gomp);
  snd_config_update_free_global();
}

// Capture from a device at its low input latency.
PaStreamParameters input_parameters(PaDeviceIndex device, int channels, PaSampleFormat format) {
  // The device must be a valid index, since its info is read directly.
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = channels;
  params.sampleFormat = format;
  params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
  return params;
}

// Keeps PortAudio initialised while any host, device or stream lives.
class PaSession {
 public:
  // PortAudio counts initialisations, so sessions may overlap. Each successful one needs exactly
  // one Pa_Terminate, and a failed one must have none, hence the status check in the destructor.
  PaSession() {
    std::lock_guard lock(pa_mutex());
    status_ = Pa_Initialize();
    release_alsa_plugins();
  }
  ~PaSession() {
    std::lock_guard lock(pa_mutex());
    if (status_ == paNoError) Pa_Terminate();
  }
  PaSession(const PaSession&) = delete;
  PaSession& operator=(const PaSession&) = delete;
  bool ok() const { return status_ == paNoError; }
  std::string error() const { return pa_error_text(status_); }

 private:
  PaError status_ = paNotInitialized;
};

// PortAudio can only say whether one given rate works, so common rates are tried in turn.
constexpr std::array<double, 9> kProbeRates{8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

// Limits capture to stereo: a device with 8 inputs gives 2, and one with none gives 0.
std::uint16_t capture_channels(const PaDeviceInfo& info) {
  return static_cast<std::uint16_t>(std::clamp(info.maxInputChannels, 0, 2));
}

// Order of use: construct, open, then play. PortAudio keeps this object's address from open on, so
// the object must not move.
template <class Sample>
class PaInputStream final : public InputStream {
 public:
  PaInputStream(std::shared_ptr<PaSession> session, std::uint16_t channels, DataCallback<Sample> on_data,
                ErrorCallback on_error)
      : session_(std::move(session)),
        channels_(channels),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  ~PaInputStream() override {
    // No stream was opened, or opening failed, so there is nothing to close.
    if (stream_ == nullptr) return;
    // Set before waiting for the lock, so callbacks that start in the meantime deliver no more
    // samples.
    closed_.store(true);
    // The guard is released at the end of this body, before session_ is destroyed. That order
    // matters, because the last session takes the same lock in its own destructor.
    std::lock_guard lock(pa_mutex());
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);  // no callback runs once this has returned
    release_alsa_plugins();
  }

  Result<void> open(PaDeviceIndex device, PaSampleFormat format, double rate) {
    const PaStreamParameters params = input_parameters(device, channels_, format);
    std::lock_guard lock(pa_mutex());
    // The null output parameters make this a capture-only stream. PortAudio picks the buffer size,
    // so the number of frames may differ from one callback to the next.
    const PaError error = Pa_OpenStream(&stream_, &params, nullptr, rate, paFramesPerBufferUnspecified, paNoFlag,
                                        &PaInputStream::callback, this);
    if (error != paNoError) {
      // Keeps the destructor from closing a stream that never opened.
      stream_ = nullptr;
      return std::unexpected(pa_error_text(error));
    }
    return {};
  }

  Result<void> play() override {
    const PaError error = Pa_StartStream(stream_);
    if (error != paNoError) return std::unexpected(pa_error_text(error));
    return {};
  }

 private:
  // Runs on PortAudio's thread, so both callbacks must return quickly. The span points into
  // PortAudio's buffer and is valid only during the call; it counts samples, not frames, so 256
  // stereo frames give 512 interleaved samples.
  static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags flags, void* user) {
    auto* self = static_cast<PaInputStream*>(user);
    if (self->closed_.load()) return paComplete;
    // An overflow means that input was lost, but the stream goes on and this buffer is still
    // delivered.
    if ((flags & paInputOverflow) != 0 && self->on_error_) self->on_error_("input overflow");
    if (input != nullptr) {
      self->on_data_(std::span<const Sample>(static_cast<const Sample*>(input), frames * self->channels_));
    }
    return paContinue;
  }

  std::shared_ptr<PaSession> session_;
  std::uint16_t channels_;
  DataCallback<Sample> on_data_;
  ErrorCallback on_error_;
  PaStream* stream_ = nullptr;
  std::atomic<bool> closed_{false};
};

class PaDevice final : public AudioDevice {
 public:
  PaDevice(std::shared_ptr<PaSession> session, PaDeviceIndex index) : session_(std::move(session)), index_(index) {}

  Result<std::string> name() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr || info->name == nullptr) return std::unexpected(pa_error_text(paInvalidDevice));
    return std::string(info->name);
  }

  Result<StreamConfig> default_input_config() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr) return std::unexpected(pa_error_text(paInvalidDevice));
    // A device that only plays sound has no input configuration, which is an error here.
    if (info->maxInputChannels <= 0) return std::unexpected(pa_error_text(paInvalidChannelCount));
    // F32 can be named for every device because PortAudio converts from the hardware's own format.
    return StreamConfig{capture_channels(*info), static_cast<std::uint32_t>(std::lround(info->defaultSampleRate)),
                        SampleFormat::F32};
  }

  Result<std::vector<SupportedInputConfigRange>> supported_input_configs() const override {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
    if (info == nullptr) return std::unexpected(pa_error_text(paInvalidDevice));
    std::vector<SupportedInputConfigRange> ranges;
    // Lists the mono rates first, then the stereo ones. A stereo device that takes 44100 and 48000
    // in both gives four entries, each with equal lowest and highest rate. A device without inputs
    // gives an empty list, not an error.
    for (std::uint16_t channels = 1; channels <= capture_channels(*info); ++channels) {
      for (const double rate : kProbeRates) {
        if (opens(channels, rate)) {
          const auto hz = static_cast<std::uint32_t>(rate);
          ranges.push_back({channels, hz, hz, SampleFormat::F32, std::nullopt});
        }
      }
    }
    // Taken only after the loops, because opens takes the lock for each probe. One release then
    // covers all the probes.
    std::lock_guard lock(pa_mutex());
    release_alsa_plugins();
    return ranges;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream_f32(const StreamConfig& config, DataCallback<float> on_data,
                                                              ErrorCallback on_error) override {
    return build<float>(config, paFloat32, std::move(on_data), std::move(on_error));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_i16(const StreamConfig& config,
                                                              DataCallback<std::int16_t> on_data,
                                                              ErrorCallback on_error) override {
    return build<std::int16_t>(config, paInt16, std::move(on_data), std::move(on_error));
  }
  Result<std::unique_ptr<InputStream>> build_input_stream_u16(const StreamConfig&, DataCallback<std::uint16_t>,
                                                              ErrorCallback) override {
    // PortAudio has no unsigned 16-bit sample format.
    return std::unexpected(pa_error_text(paSampleFormatNotSupported));
  }

 private:
  bool opens(std::uint16_t channels, double rate) const {
    const PaStreamParameters params = input_parameters(index_, channels, paFloat32);
    std::lock_guard lock(pa_mutex());
    return Pa_IsFormatSupported(&params, nullptr, rate) == paFormatIsSupported;
  }

  template <class Sample>
  Result<std::unique_ptr<InputStream>> build(const StreamConfig& config, PaSampleFormat format,
                                             DataCallback<Sample> on_data, ErrorCallback on_error) {
    // Created on the heap before opening, so the address given to PortAudio stays the same when
    // the pointer is returned.
    auto stream =
        std::make_unique<PaInputStream<Sample>>(session_, config.channels, std::move(on_data), std::move(on_error));
    if (auto opened = stream->open(index_, format, config.sample_rate); !opened) {
      return std::unexpected(opened.error());
    }
    return std::unique_ptr<InputStream>(std::move(stream));
  }

  // An index has meaning only while PortAudio stays initialised, so the device holds the session
  // too.
  std::shared_ptr<PaSession> session_;
  PaDeviceIndex index_;
};

class PaHost final : public AudioHost {
 public:
  PaHost() : session_(std::make_shared<PaSession>()) {}

  std::string name() const override { return "PortAudio"; }

  DevicePtr default_input_device() override {
    // A failed start looks like having no default device here, whereas devices() returns the error
    // text.
    if (!session_->ok()) return nullptr;
    const PaDeviceIndex index = Pa_GetDefaultInputDevice();
    if (index == paNoDevice) return nullptr;
    return std::make_shared<PaDevice>(session_, index);
  }

  Result<std::vector<DevicePtr>> devices() override {
    if (!session_->ok()) return std::unexpected(session_->error());
    const PaDeviceIndex count = Pa_GetDeviceCount();
    // A negative count is a PortAudio error code.
    if (count < 0) return std::unexpected(pa_error_text(count));
    std::vector<DevicePtr> result;
    // Devices without inputs are listed too; they return an error from default_input_config.
    for (PaDeviceIndex index = 0; index < count; ++index) result.push_back(std::make_shared<PaDevice>(session_, index));
    return result;
  }

 private:
  std::shared_ptr<PaSession> session_;
};

}  // namespace

std::shared_ptr<AudioHost> make_portaudio_host() { return std::make_shared<PaHost>(); }

// Joins the text of ALSA's card and PCM lists, so adding or removing a sound card changes the
// result. The null byte after each file keeps the two texts apart, and a file that cannot be read
// adds only that byte.
std::string alsa_device_list_signature() {
  std::string signature;
  for (const char* path : {"/proc/asound/cards", "/proc/asound/pcm"}) {
    std::ifstream file(path);
    signature.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    signature.push_back('\0');
  }
  return signature;
}

// The host is built once, on first use. It gets the two functions themselves, not their results,
// so that the cache can call them.
std::shared_ptr<AudioHost> default_host() {
  static const auto host = std::make_shared<CachedAudioHost>(make_portaudio_host, alsa_device_list_signature);
  return host;
}

}  // namespace corva::platform::audio
