/*
 * Opens the microphone stream, tracks whether a recording is running and takes over changed
 * settings. A start empties the shared sample buffer and rate, resolves the input device, picks a
 * stream config, begins a level session and gives the stream callback a CaptureState built on that
 * same buffer and rate. Cancelling drops the stream and what was captured, while a microphone
 * change during a recording tears everything down and goes through the normal start again. Order
 * matters: the level session exists before the stream is built, and system audio is muted only
 * once the stream plays.
 */
#include "engine/audio_service.hpp"

#include "core/audio_callback.hpp"
#include "core/data_folder.hpp"
#include "engine/device_selection.hpp"
#include "platform/cpu_topology.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::engine {
namespace {

constexpr std::string_view kTarget = "corva::core::audio_service";
namespace audio = platform::audio;
namespace levels = core::audio_callback;

std::string session_text(std::optional<std::uint64_t> id) { return id ? std::to_string(*id) : "<none>"; }

// Sample picks the device's builder at compile time. Whatever is neither float nor int16_t goes to
// the u16 builder, so the caller must match Sample to config.sample_format.
template <class Sample>
audio::Result<std::unique_ptr<audio::InputStream>> build_capture_stream(audio::AudioDevice& device,
                                                                        const audio::StreamConfig& config,
                                                                        std::shared_ptr<CaptureState> state) {
  // The lambda copies the shared_ptr, so the CaptureState lives as long as the stream holds its
  // callback, after open_capture_stream has returned.
  auto on_data = [state](std::span<const Sample> block) { state->on_block(block); };
  auto on_error = [](std::string_view error) { on_capture_stream_error(error); };
  if constexpr (std::is_same_v<Sample, float>) {
    return device.build_input_stream_f32(config, on_data, on_error);
  } else if constexpr (std::is_same_v<Sample, std::int16_t>) {
    return device.build_input_stream_i16(config, on_data, on_error);
  } else {
    return device.build_input_stream_u16(config, on_data, on_error);
  }
}

}  // namespace

AudioServiceDeps AudioServiceDeps::process() {
  AudioServiceDeps deps;
  // The host is stored as a function, so the audio host is asked for when a stream is opened or
  // warmed up, not when the service is built.
  deps.host = [] { return audio::default_host(); };
  deps.engine = asr::make_whisper_engine();
  deps.model_search = &ModelSearch::process();
  deps.env = &core::process_environment();
  deps.physical_cores = [] { return platform::physical_core_count(); };
  deps.spawn = detached_thread_spawner();
  deps.output_mute = core::audio_mute::system_output_mute();
  // Without an app data folder mute_data_dir stays empty and the service is still built.
  if (auto data = core::get_app_data_dir()) deps.mute_data_dir = *data;
  return deps;
}

AudioService::AudioService(bool dry_run) : AudioService(dry_run, AudioServiceDeps::process()) {}

// deps_ is declared before runtime_ and mute_manager_ in the class, so it is filled when their
// initialisers read it. They must read deps_, since the parameter deps has already been moved
// from.
AudioService::AudioService(bool dry_run, AudioServiceDeps deps)
    : dry_run_(dry_run),
      deps_(std::move(deps)),
      runtime_(std::make_shared<SpeechRuntime>(SpeechRuntime{deps_.engine, deps_.model_search, deps_.physical_cores})),
      mute_manager_(deps_.output_mute, deps_.mute_data_dir) {
  util::log::debug(kTarget, "Initializing AudioService (dry_run: {})", dry_run);
  if (!dry_run_) util::log::info(kTarget, "AudioService initialized (Whisper model will be lazy-loaded on first use)");
}

AudioService::~AudioService() = default;

core::Result<> AudioService::initialize(const AppSettings& settings) {
  util::log::info(kTarget, "AudioService: Initializing with mute_while_recording={}", settings.mute_while_recording);
  mute_while_recording_ = settings.mute_while_recording;
  silence_gate_level_ = settings.silence_gate_level;
  util::log::debug(kTarget, "AudioService: Running crash recovery unmute check");
  // Runs before this service has muted anything, so that a mute left by a run that ended in
  // mid-recording can be lifted.
  mute_manager_.ensure_unmuted();
  selected_model_ = settings.selected_model;
  model_path_ = settings.model_path;
  selected_language_ = settings.selected_language;
  whisper_no_timestamps_ = settings.whisper_no_timestamps;
  whisper_metal_flash_attn_ = settings.whisper_metal_flash_attn;
  selected_microphone_ = settings.selected_microphone;
  custom_words_ = settings.custom_words;
  return {};
}

core::Result<> AudioService::start() {
  util::log::info(kTarget, "AudioService: Service started (ready for recording)");
  warm_up_capture_device();
  return {};
}

// A failed spawn is only logged, so start() succeeds even when no warm-up runs.
void AudioService::warm_up_capture_device() {
  if (dry_run_ || !deps_.host || !deps_.spawn) return;
  // The thread gets its own copies of the host function and microphone name, not this, so it
  // neither depends on the service's lifetime nor races with a settings change.
  auto spawned = deps_.spawn(
      [host = deps_.host, microphone = selected_microphone_] { warm_up_capture_probes(*host(), microphone); });
  if (!spawned) util::log::debug(kTarget, "AudioService: capture warm-up not started: {}", spawned.error());
}

// stop_recording does not look at recording_active_. Outside dry run, stopping an idle service
// therefore takes the whole path and, with an empty buffer, ends in an empty text result.
core::Result<> AudioService::stop() {
  if (auto stopped = stop_recording(); !stopped) {
    return std::unexpected(core::CorvaError::platform("Failed to stop recording: " + stopped.error().display()));
  }
  return {};
}

std::optional<ResultReceiver> AudioService::take_pending_result() {
  // exchange empties the optional, so a receiver is handed out once and has_pending_result() turns
  // false. A plain move would leave the optional engaged with a moved-from receiver.
  return std::exchange(pending_result_, std::nullopt);
}

bool AudioService::resolved_no_timestamps_flag(bool setting) const {
  // The engine:: qualifier is needed: without it the name finds this member and hides the free
  // function.
  return engine::resolved_no_timestamps_flag(*deps_.env, setting);
}

bool AudioService::resolved_metal_flash_attn_flag(bool setting) const {
  return engine::resolved_metal_flash_attn_flag(*deps_.env, setting);
}

// Ends the session in the level module and forgets its id together, so level_session_id_ does not
// go on naming an ended session.
void AudioService::end_level_session() {
  levels::end_audio_level_session();
  level_session_id_.reset();
}

// Does nothing unless the manager reports a mute. A failed restore is logged and followed by the
// forced unmute rather than returned, so stopping or cancelling goes on regardless.
void AudioService::restore_mute_state(std::string_view failure_prefix) {
  if (!mute_manager_.is_muted()) return;
  if (auto restored = mute_manager_.restore(); !restored) {
    util::log::error(kTarget, "{}{}. Running safeguard unmute.", failure_prefix, restored.error().display());
    mute_manager_.ensure_unmuted();
  }
}

// Shared exit for failures in open_capture_stream, so that no level session stays open without a
// stream.
PlatformResult AudioService::fail_start(PlatformError error) {
  end_level_session();
  return std::unexpected(std::move(error));
}

PlatformResult AudioService::start_recording() {
  if (dry_run_) {
    util::log::info(kTarget, "DRY RUN: Recording started");
    recording_active_ = true;
    return {};
  }
  end_level_session();
  levels::reset_audio_level();
  // The old stream goes before the buffer and rate are cleared, as its callback could otherwise
  // add old audio after the clearing.
  input_stream_.reset();
  {
    std::lock_guard lock(capture_buffer_->mutex);
    capture_buffer_->samples.clear();
  }
  {
    std::lock_guard lock(capture_sample_rate_->mutex);
    // An empty rate means that none has been noted yet; stop_recording then assumes
    // kTargetSampleRate.
    capture_sample_rate_->rate.reset();
  }
  return open_capture_stream();
}

PlatformResult AudioService::open_capture_stream() {
  auto host = deps_.host();
  auto device = resolve_input_device(*host, selected_microphone_);
  if (!device) return fail_start(device.error());
  std::optional<std::string> device_name;
  // A device that cannot tell its name is still used. The name only serves the mute decision and
  // the log below.
  if (auto name = (*device)->name()) device_name = *name;

  auto default_config = (*device)->default_input_config();
  if (!default_config)
    return fail_start(PlatformError::Audio("failed default input config: " + default_config.error()));
  const CaptureConfigChoice choice = choose_capture_stream_config(**device, *default_config);
  const auto& config = choice.config;
  util::log::debug(kTarget,
                   "AudioService: capture config selected (reason={}, sample_format={}, sample_rate={}, channels={})",
                   choice.reason, audio::sample_format_name(config.sample_format), config.sample_rate, config.channels);

  // Begun before the stream is built because CaptureState needs the id. From here on every failure
  // must leave through fail_start, which ends the session.
  const std::uint64_t session = levels::begin_audio_level_session();
  level_session_id_ = session;
  util::log::debug(kTarget, "mic-level-session: begin id={}", session);

  auto state = std::make_shared<CaptureState>(capture_buffer_, capture_sample_rate_, session, config.channels,
                                              config.sample_rate);
  // Starts as an error, because a default-constructed result would hold a null stream that passes
  // the check below and is then dereferenced.
  audio::Result<std::unique_ptr<audio::InputStream>> stream = std::unexpected(std::string());
  switch (config.sample_format) {
    case audio::SampleFormat::F32: stream = build_capture_stream<float>(**device, config, state); break;
    case audio::SampleFormat::I16: stream = build_capture_stream<std::int16_t>(**device, config, state); break;
    case audio::SampleFormat::U16: stream = build_capture_stream<std::uint16_t>(**device, config, state); break;
    default:
      return fail_start(PlatformError::Audio(
          fmt::format("Unsupported sample format: {}", audio::sample_format_name(config.sample_format))));
  }
  if (!stream) return fail_start(PlatformError::Audio(stream.error()));
  // The stream stays local until play() succeeds, so on failure it is destroyed here and
  // input_stream_ remains empty.
  if (auto played = (*stream)->play(); !played) {
    return fail_start(PlatformError::Audio("stream play error: " + played.error()));
  }
  input_stream_ = std::move(*stream);
  recording_active_ = true;

  if (mute_while_recording_) {
    // A loopback input picks up the system's own output, so muting that output could silence the
    // recording itself.
    if (should_skip_system_mute_for_input_device(device_name)) {
      util::log::info(kTarget, "AudioService: Skipping system mute for loopback-style input device '{}'",
                      device_name.value_or("unknown"));
    } else {
      util::log::info(kTarget, "AudioService: Applying system mute after stream startup");
      // Failing to mute does not fail the start: the stream is already running and the recording
      // goes on with system audio audible.
      if (auto muted = mute_manager_.mute(); !muted) {
        util::log::error(kTarget,
                         "AudioService: Failed to mute system audio during recording: {}. Continuing without mute.",
                         muted.error().display());
      }
    }
  }
  util::log::info(kTarget, "AudioService: Recording started");
  return {};
}

PlatformResult AudioService::cancel_recording() {
  if (dry_run_) {
    recording_active_ = false;
    pending_result_.reset();
    last_recording_.reset();
    last_duration_ms_ = 0;
    return {};
  }
  // The stream is dropped first, so that the buffer cleared further down is not filled again by
  // its callback.
  input_stream_.reset();
  recording_active_ = false;
  end_level_session();
  restore_mute_state("AudioService: Failed to unmute during cancel: ");
  {
    std::lock_guard lock(capture_buffer_->mutex);
    capture_buffer_->samples.clear();
  }
  // This also gives up the result of an earlier stop if nobody has taken it yet.
  pending_result_.reset();
  last_recording_.reset();
  last_duration_ms_ = 0;
  util::log::info(kTarget, "AudioService: Recording cancelled without transcription");
  return {};
}

// Most values are just stored and count from their next use. The silence gate level is read at
// stop, so a change reaches the recording in progress; mute_while_recording_ is read at start, so
// it waits for the next start or microphone restart.
core::Result<> AudioService::on_settings_changed(const AppSettings& settings) {
  util::log::info(kTarget, "AudioService: Settings changed, updating mute_while_recording to {}",
                  settings.mute_while_recording);
  mute_while_recording_ = settings.mute_while_recording;
  silence_gate_level_ = settings.silence_gate_level;
  selected_language_ = settings.selected_language;
  whisper_no_timestamps_ = settings.whisper_no_timestamps;
  whisper_metal_flash_attn_ = settings.whisper_metal_flash_attn;
  // Keeps the old name for the comparison while the new one is already in place for
  // start_recording to read.
  std::optional<std::string> previous_microphone = std::exchange(selected_microphone_, settings.selected_microphone);
  custom_words_ = settings.custom_words;

  if (previous_microphone != selected_microphone_) {
    // Taken before the teardown below sets recording_active_ to false.
    const bool restart = recording_active_;
    util::log::info(
        kTarget, "AudioService: selected microphone changed from {} to {} (recording_active={}, restart_stream={})",
        util::debug_option(previous_microphone), util::debug_option(selected_microphone_), recording_active_, restart);
    if (!restart) {
      util::log::debug(kTarget, "mic-level-session: invalidate id={} (mic switch)", session_text(level_session_id_));
      end_level_session();
      levels::reset_audio_level();
    } else {
      util::log::debug(kTarget, "mic-level-session: invalidate id={} (mic switch/restart)",
                       session_text(level_session_id_));
      level_session_id_.reset();
      input_stream_.reset();
      recording_active_ = false;
      levels::end_audio_level_session();
      levels::reset_audio_level();
      // Must be read before the restore, which may clear the muted state that the failure branch
      // asks about.
      const bool was_muted_by_us = mute_manager_.is_muted();
      restore_mute_state("AudioService: Failed to restore system audio before microphone restart: ");
      // start_recording clears the buffer, so what the old microphone captured is not carried
      // over. It also applies the mute again if the setting asks for it.
      if (auto restarted = start_recording(); !restarted) {
        if (was_muted_by_us) mute_manager_.ensure_unmuted();
        return std::unexpected(
            core::CorvaError::platform("Failed to switch microphone while recording: " + restarted.error().display()));
      }
    }
  }

  if (selected_model_ != settings.selected_model || model_path_ != settings.model_path) {
    selected_model_ = settings.selected_model;
    model_path_ = settings.model_path;
    // Only raises the flag shared with the transcription jobs, so a settings change does not wait
    // for a model to load. A new path with the same model raises it too.
    model_reload_requested_->store(true, std::memory_order_release);
  }
  return {};
}

}  // namespace corva::engine
