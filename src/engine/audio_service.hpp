// AudioService: the long-lived service that owns microphone capture and transcription.
// Every operation is called with the service registry's lock held; the service takes no
// lock of its own around them. The capture buffer and rate are shared with the open
// stream's callback, the model slot and reload flag with transcription and warm-up threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "asr/speech_engine.hpp"
#include "core/audio_mute.hpp"
#include "core/environment.hpp"
#include "core/errors.hpp"
#include "core/service.hpp"
#include "core/settings.hpp"
#include "engine/capture.hpp"
#include "engine/model_resolution.hpp"
#include "engine/transcription.hpp"
#include "platform/audio_backend.hpp"
#include "platform/output_mute.hpp"

namespace corva::engine {

using core::error::PlatformError;
using PlatformResult = std::expected<void, PlatformError>;

// What the service uses of the outside world; `process()` gives the real machine's.
struct AudioServiceDeps {
  std::function<std::shared_ptr<platform::audio::AudioHost>()> host;
  std::shared_ptr<const asr::SpeechEngine> engine;
  const ModelSearch* model_search = nullptr;
  const core::Environment* env = nullptr;
  std::function<int()> physical_cores;
  ThreadSpawner spawn;
  std::shared_ptr<platform::OutputMute> output_mute;
  std::optional<std::filesystem::path> mute_data_dir;

  static AudioServiceDeps process();
};

class AudioService final : public core::Service {
 public:
  explicit AudioService(bool dry_run);
  AudioService(bool dry_run, AudioServiceDeps deps);
  ~AudioService() override;

  std::string_view name() const override { return "AudioService"; }
  [[nodiscard]] core::Result<> initialize(const AppSettings& settings) override;
  [[nodiscard]] core::Result<> start() override;
  [[nodiscard]] core::Result<> stop() override;
  [[nodiscard]] core::Result<> on_settings_changed(const AppSettings& settings) override;
  bool is_running() const override { return recording_active_; }

  [[nodiscard]] PlatformResult start_recording();
  [[nodiscard]] PlatformResult stop_recording();
  [[nodiscard]] PlatformResult cancel_recording();
  void warmup_model_in_background();

  // Read by the recording workflow after a successful stop.
  std::uint64_t last_duration_ms() const { return last_duration_ms_; }
  [[nodiscard]] const std::optional<std::vector<float>>& last_recording() const { return last_recording_; }
  [[nodiscard]] std::optional<ResultReceiver> take_pending_result();
  bool has_pending_result() const { return pending_result_.has_value(); }

  core::AudioMuteManager& mute_manager() { return mute_manager_; }
  [[nodiscard]] std::optional<std::uint64_t> level_session_id() const { return level_session_id_; }

  bool resolved_no_timestamps_flag(bool setting) const;
  bool resolved_metal_flash_attn_flag(bool setting) const;

 private:
  // Initialises the audio host and probes the capture device off the caller's thread, so the
  // first recording does not pay for it.
  void warm_up_capture_device();
  [[nodiscard]] PlatformResult open_capture_stream();
  [[nodiscard]] PlatformResult fail_start(PlatformError error);
  void end_level_session();
  void restore_mute_state(std::string_view failure_prefix);
  ResultSender new_result_channel();
  [[nodiscard]] PlatformResult finish_without_model(std::string text);
  void restart_for_microphone_change(std::optional<std::string> previous);

  bool dry_run_;
  AudioServiceDeps deps_;
  std::shared_ptr<const SpeechRuntime> runtime_;
  bool recording_active_ = false;
  std::optional<std::uint64_t> level_session_id_;
  std::unique_ptr<platform::audio::InputStream> input_stream_;
  std::shared_ptr<CaptureBuffer> capture_buffer_ = std::make_shared<CaptureBuffer>();
  std::shared_ptr<CaptureRate> capture_sample_rate_ = std::make_shared<CaptureRate>();
  std::shared_ptr<ContextSlot> context_slot_ = std::make_shared<ContextSlot>();
  std::shared_ptr<std::atomic<bool>> model_reload_requested_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<ResultReceiver> pending_result_;
  std::optional<std::vector<float>> last_recording_;
  std::uint64_t last_duration_ms_ = 0;
  core::AudioMuteManager mute_manager_;

  bool mute_while_recording_ = false;
  float silence_gate_level_ = 28.0f;
  std::string selected_language_ = "auto";
  std::vector<std::string> custom_words_;
  std::optional<std::string> selected_microphone_;
  core::WhisperModel selected_model_ = core::WhisperModel::Small;
  std::optional<std::string> model_path_;
  bool whisper_no_timestamps_ = false;
  bool whisper_metal_flash_attn_ = false;
};

}  // namespace corva::engine
