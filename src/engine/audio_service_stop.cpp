// Stopping a recording (resampling, length and silence checks, the transcription thread) and
// the background model warm-up.
#include "core/audio_callback.hpp"
#include "engine/audio_service.hpp"
#include "engine/resampler.hpp"
#include "engine/silence_gate.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

constexpr std::string_view kTarget = "corva::core::audio_service";
constexpr std::size_t kMinimumSamples = 3200;  // 200 ms at 16 kHz

}  // namespace

// Replaces any receiver still pending, so only the newest recording's result can be taken.
ResultSender AudioService::new_result_channel() {
  auto [sender, receiver] = util::channel<TranscriptionResult>();
  pending_result_.emplace(std::move(receiver));
  // sender is a structured binding, which a return statement does not move by itself, so the
  // explicit move is needed.
  return std::move(sender);
}

// Queues a finished text through the same channel a transcription would use, so the caller picks
// up both kinds of result in the same way.
PlatformResult AudioService::finish_without_model(std::string text) {
  (void)new_result_channel().send(TranscriptionResult::Success(std::move(text)));
  return {};
}

PlatformResult AudioService::stop_recording() {
  if (dry_run_) {
    util::log::info(kTarget, "DRY RUN: Recording stopped");
    recording_active_ = false;
    return finish_without_model("Test transcription");
  }
  // The stream is closed before the samples are taken, so the swap below gets the whole recording.
  input_stream_.reset();
  recording_active_ = false;

  const auto session = std::exchange(level_session_id_, std::nullopt);
  util::log::debug(kTarget, "mic-level-session: invalidate id={}", session ? std::to_string(*session) : "<none>");
  core::audio_callback::end_audio_level_session();
  core::audio_callback::reset_audio_level();

  if (mute_manager_.is_muted()) {
    util::log::info(kTarget, "AudioService: Restoring system audio volume");
    restore_mute_state("AudioService: Failed to unmute system audio after recording: ");
  }
  util::log::info(kTarget, "AudioService: Recording stopped");

  std::vector<float> samples;
  {
    std::lock_guard lock(capture_buffer_->mutex);
    // Swapping holds the lock only briefly, copies no audio and leaves the shared buffer empty.
    samples.swap(capture_buffer_->samples);
  }
  std::uint32_t rate = kTargetSampleRate;
  {
    std::lock_guard lock(capture_sample_rate_->mutex);
    // Without a noted rate the samples count as 16 kHz and are not resampled.
    rate = capture_sample_rate_->rate.value_or(kTargetSampleRate);
  }
  if (rate != kTargetSampleRate) samples = resample_to_16k(samples, rate);

  const std::uint64_t n = samples.size();
  // A copy, since samples moves into the job later. It is made before the length and silence
  // checks, so short and silent recordings can still be saved.
  last_recording_ = samples;
  // Whole milliseconds, rounded down: 3200 samples give 200, 3199 give 199.
  last_duration_ms_ = n * 1000 / kTargetSampleRate;
  // Too short is not an error: the caller gets a success with empty text, and a silent recording
  // below gets kBlankAudioText.
  if (n < kMinimumSamples) return finish_without_model("");

  const SilenceGateResult gate = apply_silence_gate(samples, silence_gate_level_);
  if (gate.silent) {
    util::log::info(kTarget,
                    "AudioService: skipped transcription due to silence gate (max_window_rms={:.6f}, threshold={:.6f}, "
                    "level={:.1f})",
                    gate.max_window_rms, gate.threshold, silence_gate_level_);
    return finish_without_model(std::string(kBlankAudioText));
  }

  // The job takes copies of the settings, so later changes do not touch it. The model slot and
  // reload flag are shared on purpose, which lets a loaded model outlive one job.
  TranscriptionJob job;
  job.sender = new_result_channel();
  job.context_slot = context_slot_;
  job.model_reload_requested = model_reload_requested_;
  job.selected_model = selected_model_;
  job.model_path = model_path_;
  job.selected_language = selected_language_;
  job.custom_words = custom_words_;
  job.samples = std::move(samples);
  job.flash_attn = resolved_metal_flash_attn_flag(whisper_metal_flash_attn_);
  job.no_timestamps = resolved_no_timestamps_flag(whisper_no_timestamps_);
  // Success here means that the job was handed over; the text or a failure arrives through the
  // pending receiver.
  start_transcription_thread(std::move(job), runtime_, deps_.spawn);
  return {};
}

void AudioService::warmup_model_in_background() {
  if (dry_run_) {
    util::log::debug(kTarget, "Warmup: skipping in dry-run mode");
    return;
  }
  // The service's own settings, as the start-up handed them over: the file is not read again.
  auto path = resolve_model_path_for(*deps_.model_search, selected_model_, model_path_);
  // A missing model is no error at this point; warm-up is optional and is just left out.
  if (!path) {
    util::log::info(kTarget, "Warmup: no model path found, skipping");
    return;
  }
  WarmupJob job;
  job.model_path = std::move(*path);
  // Transcription jobs get the same slot, so a model loaded here can serve the first recording.
  job.context_slot = context_slot_;
  job.gate = &startup_warmup_gate();
  job.flash_attn = resolved_metal_flash_attn_flag(whisper_metal_flash_attn_);
  job.no_timestamps = resolved_no_timestamps_flag(whisper_no_timestamps_);
  start_warmup_thread(std::move(job), runtime_, deps_.spawn);
}

}  // namespace corva::engine
