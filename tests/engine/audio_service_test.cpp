/*
 * Drives the audio service from start to delivered text, with a simulated sound host, a fake
 * speech engine and a simulated output in place of real ones. A recording passes blocks from the
 * device's thread into the service; stopping resamples them to 16 kHz, and a worker thread
 * delivers the text through a receiver the test takes once. The fixture owns all the parts the
 * service refers to, so settings, devices and scripts must be set before the service that uses
 * them is built. Counters on the fakes show what was not touched, such as a host never asked for
 * or a model never loaded.
 */
#include "engine/audio_service.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/audio_callback.hpp"
#include "engine/resampler.hpp"
#include "engine/support/fake_speech_engine.hpp"
#include "engine/support/tracked_threads.hpp"
#include "platform/sim/sim_output_mute.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::engine {
namespace {

namespace audio = platform::audio;
namespace levels = core::audio_callback;
using audio::SampleFormat;
using audio::SimAudioDevice;
using audio::SimDeviceSpec;
using fakes::FakeScript;
using fakes::FakeSpeechEngine;
using fakes::FakeStats;

constexpr std::string_view kTarget = "corva::core::audio_service";

// A 440 Hz sine whose peak is the given amplitude. The length in time is n divided by the rate, so
// 48000 samples at the default rate last one second.
std::vector<float> tone(std::size_t n, float amplitude, double rate = 48000.0) {
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = amplitude * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / rate));
  }
  return samples;
}

// The device offers one rate and one format, so the service has no other choice to make. At 48000
// Hz a block holds 480 samples, which is why one second of tone arrives as 100 blocks.
SimDeviceSpec mic(std::string name, std::vector<float> samples, std::uint32_t rate = 48000) {
  SimDeviceSpec spec;
  spec.name = std::move(name);
  spec.default_config = audio::StreamConfig{1, rate, SampleFormat::F32};
  spec.supported_configs = std::vector<audio::SupportedInputConfigRange>{{1, rate, rate, SampleFormat::F32, {}}};
  spec.blocks = audio::split_into_blocks(samples, rate / 100);  // 10 ms blocks
  return spec;
}

// The service over a sim host, the fake engine, a sim output and a temporary model folder.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Level, session and callback state is shared by the whole process, so leftovers of an earlier
    // test are cleared before the new callback goes in.
    levels::reset_for_tests();
    levels::set_audio_level_callback([this](float level) {
      // The callback runs on the capture thread as well as on the test's thread, so the list needs
      // the lock.
      std::lock_guard lock(levels_mutex_);
      levels_.push_back({level, std::this_thread::get_id()});
    });
    std::filesystem::create_directories(folder_ / "models");
    // The fake engine never needs real model data, so any content will do; the file name is what
    // the search has to find.
    std::ofstream(folder_ / "models" / "ggml-small-q5_1.bin") << "model";
    search_.env = &env_;
    search_.app_data_dir = [this] { return std::optional(folder_); };
    search_.load_settings = [] { return std::optional<AppSettings>(); };
    set_devices({mic("Built-in Microphone", tone(48000, 0.3f))}, 0);
  }
  void TearDown() override {
    // Workers may still use the service and the fakes, so they must have ended before anything is
    // taken down.
    EXPECT_TRUE(threads_.wait_all());
    // Done by hand because levels_ and levels_mutex_ are declared after service_ and would be
    // destroyed before it, while the level callback still uses them.
    service_.reset();
    levels::reset_for_tests();
  }

  // Position i in devices_ and in block_counts_ belongs to the same device, which record() relies
  // on.
  void set_devices(std::vector<SimDeviceSpec> specs, std::optional<std::size_t> default_input) {
    devices_.clear();
    block_counts_.clear();
    for (auto& spec : specs) {
      // Has to come before the next line, which moves the spec away.
      block_counts_.push_back(spec.blocks.size());
      devices_.push_back(std::make_shared<SimAudioDevice>(std::move(spec)));
    }
    host_ = std::make_shared<audio::SimAudioHost>(devices_, default_input);
  }

  // The service receives raw pointers to env_ and search_, so the fixture must outlive it.
  AudioServiceDeps deps() {
    AudioServiceDeps deps;
    // Reads host_ at the moment of the request, so a later set_devices() also reaches a service
    // that already exists. The count lets a test prove that no device was looked for.
    deps.host = [this] {
      ++host_requests_;
      return host_;
    };
    deps.engine = engine_;
    deps.model_search = &search_;
    deps.env = &env_;
    deps.physical_cores = [] { return 4; };
    // Chosen when the service is built: a test that wants its own spawner must set spawn_ before
    // calling service(). Otherwise the threads are tracked, so that TearDown can wait for them.
    deps.spawn = spawn_ ? spawn_ : threads_.spawner();
    deps.output_mute = output_;
    return deps;
  }

  // Uses settings_ as it is at this moment; later edits need on_settings_changed(). A second call
  // replaces the service, so references from an earlier call are no longer valid.
  AudioService& service(bool dry_run = false) {
    service_ = std::make_unique<AudioService>(dry_run, deps());
    EXPECT_TRUE(service_->initialize(settings_).has_value());
    return *service_;
  }

  // Starts, waits until every scripted block of device `index` arrived, and stops.
  void record(std::size_t index = 0) {
    // The device counts blocks over all its streams. For a second recording of 100 blocks the wait
    // must therefore run to 200, or it would return at once.
    const auto before = devices_[index]->stats().blocks_delivered;
    ASSERT_TRUE(service_->start_recording().has_value());
    ASSERT_TRUE(devices_[index]->wait_for_blocks(before + block_counts_[index]));
    ASSERT_TRUE(service_->stop_recording().has_value());
  }

  // Takes the receiver, so it works once per stop. A missing receiver or a timeout gives a failure
  // with a text no test expects, and the caller's comparison then fails too.
  TranscriptionResult result() {
    auto receiver = service_->take_pending_result();
    EXPECT_TRUE(receiver.has_value());
    if (!receiver) return TranscriptionResult::Failure("<no receiver>");
    auto received = receiver->recv_timeout(std::chrono::seconds(10));
    EXPECT_TRUE(received.has_value());
    return received.value_or(TranscriptionResult::Failure("<nothing delivered>"));
  }

  struct Level {
    float value;
    std::thread::id thread;
  };
  // Returns a copy made under the lock, as the capture thread may add to the list meanwhile. The
  // name does not clash with the namespace alias, because a lookup before "::" ignores functions.
  std::vector<Level> levels() {
    std::lock_guard lock(levels_mutex_);
    return levels_;
  }

  corva::testing::TempDir temp_;
  // Initialised from temp_, so it must stay below it.
  const std::filesystem::path folder_ = temp_.path();
  core::MapEnvironment env_;
  ModelSearch search_;
  std::shared_ptr<FakeSpeechEngine> engine_ = std::make_shared<FakeSpeechEngine>();
  std::shared_ptr<platform::sim::SimOutputMute> output_ = std::make_shared<platform::sim::SimOutputMute>();
  std::vector<std::shared_ptr<SimAudioDevice>> devices_;
  std::shared_ptr<audio::SimAudioHost> host_;
  int host_requests_ = 0;
  ThreadSpawner spawn_;
  fakes::TrackedThreads threads_;
  AppSettings settings_;
  std::unique_ptr<AudioService> service_;
  std::vector<std::size_t> block_counts_;
  std::mutex levels_mutex_;
  std::vector<Level> levels_;
};

// Follows one second of tone all the way. The samples come in blocks, yet the stored recording
// must equal the whole input resampled in one go: 48000 samples at 48 kHz become 16000 at 16 kHz,
// or 1000 ms.
TEST_F(ServiceFixture, WholeRecordingThroughTheSimHost) {
  const auto input = tone(48000, 0.3f);
  auto& audio_service = service();
  EXPECT_EQ(audio_service.name(), "AudioService");
  ASSERT_TRUE(audio_service.start_recording().has_value());
  EXPECT_TRUE(audio_service.is_running());
  const auto session = audio_service.level_session_id();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(levels::ACTIVE_AUDIO_LEVEL_SESSION_ID.load(), *session);
  ASSERT_TRUE(devices_[0]->wait_for_blocks(100));

  // Taken before the stop, which appends another 0.0 and would hide the level of the running
  // capture.
  const auto during = levels();
  ASSERT_GE(during.size(), 2u);  // the 0.0 reset at start, then levels from the capture thread
  EXPECT_EQ(during[0].value, 0.0f);
  EXPECT_GT(during.back().value, 0.5f);
  // Levels must come from the capture thread; a value reported by the test's own thread would mean
  // they were computed elsewhere.
  EXPECT_TRUE(during.back().thread != std::this_thread::get_id());
  EXPECT_GT(levels::AUDIO_LEVEL_ATOMIC.load(), 500u);

  ASSERT_TRUE(audio_service.stop_recording().has_value());
  EXPECT_FALSE(audio_service.is_running());
  EXPECT_EQ(levels().back().value, 0.0f);
  EXPECT_EQ(levels::ACTIVE_AUDIO_LEVEL_SESSION_ID.load(), 0u);
  EXPECT_EQ(levels::AUDIO_LEVEL_ATOMIC.load(), 0u);
  EXPECT_EQ(devices_[0]->stats().streams_open, 0u);
  ASSERT_TRUE(audio_service.last_recording().has_value());
  EXPECT_EQ(*audio_service.last_recording(), resample_to_16k(input, 48000));
  EXPECT_EQ(audio_service.last_duration_ms(), 1000u);
  // Waits for the worker, so the engine's sample count below can be read without racing it.
  EXPECT_EQ(result(), TranscriptionResult::Success("Hello world."));
  EXPECT_EQ(engine_->stats().full_sample_counts.at(0), 16000u);
}

// Both stops must answer without a model. Too little audio gives an empty text, while silence of
// sufficient length gives the "[BLANK_AUDIO]" marker, so a caller can tell the two apart.
TEST_F(ServiceFixture, StopPathsThatNeedNoModel) {
  struct Case {
    const char* label;
    std::vector<float> samples;
    std::string text;
  };
  const std::vector<Case> cases{
      {"too short", tone(9000, 0.3f), ""},  // 3000 samples at 16 kHz
      {"silent", std::vector<float>(48000, 0.0f), "[BLANK_AUDIO]"},
  };
  std::filesystem::remove(folder_ / "models" / "ggml-small-q5_1.bin");  // nothing may need the model
  for (const auto& c : cases) {
    set_devices({mic("Built-in Microphone", c.samples)}, 0);
    util::log::CaptureSink sink;
    service();
    record();
    EXPECT_EQ(result(), TranscriptionResult::Success(c.text)) << c.label;
    if (c.text == "[BLANK_AUDIO]") {
      EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget,
                                "AudioService: skipped transcription due to silence gate (max_window_rms=0.000000, "
                                "threshold=0.011280, level=28.0)"));
    }
  }
  // Counted over both cases, since the engine is shared by the services built in the loop.
  EXPECT_EQ(engine_->stats().loads, 0);
}

// Even a stop without a start leaves a result to take, so whoever waits for one is not left
// hanging.
TEST_F(ServiceFixture, StopWithoutRecordingSendsEmptyText) {
  auto& audio_service = service();
  ASSERT_TRUE(audio_service.stop().has_value());
  EXPECT_EQ(result(), TranscriptionResult::Success(""));
  EXPECT_EQ(host_requests_, 0);
}

// Three recordings with one service: an answer without segments, a changed model and no model at
// all. A model change takes effect lazily, so the load count stays at 1 until the next
// transcription and only then becomes 2.
TEST_F(ServiceFixture, NoSegmentsAndModelChangeReloadThenMissingFileFails) {
  FakeScript no_segments;
  no_segments.segments = {};
  engine_->set_script(no_segments);
  service();
  record();
  EXPECT_EQ(result(), TranscriptionResult::Success("(speech copied to clipboard)"));
  EXPECT_EQ(engine_->stats().loads, 1);

  // An empty script restores the default answer, "Hello world."
  engine_->set_script({});
  std::ofstream(folder_ / "models" / "ggml-large-v3-turbo-q5_0.bin") << "model";
  settings_.selected_model = core::WhisperModel::Turbo;
  ASSERT_TRUE(service_->on_settings_changed(settings_).has_value());
  EXPECT_EQ(engine_->stats().loads, 1);  // nothing reloads before the next transcription
  record();
  EXPECT_EQ(result(), TranscriptionResult::Success("Hello world."));
  EXPECT_EQ(engine_->stats().loads, 2);
  EXPECT_EQ(engine_->stats().load_paths.back(), (folder_ / "models" / "ggml-large-v3-turbo-q5_0.bin").string());

  // Both places the model could come from are taken away: the configured path names no file and
  // the models folder is removed. The Turbo model loaded a moment ago must not be used in its
  // place.
  settings_.model_path = (folder_ / "missing.bin").string();
  std::filesystem::remove_all(folder_ / "models");
  ASSERT_TRUE(service_->on_settings_changed(settings_).has_value());
  record();
  EXPECT_EQ(result(), TranscriptionResult::Failure("No Whisper model path found"));
}

// The first inference is held open while a second recording is made and stopped. The engine echoes
// its sample count, which tells the recordings apart: 48000 samples become 16000, and 96000 become
// 32000. Only the second may arrive, and the two must not run at the same time.
TEST_F(ServiceFixture, TwoQuickStopsDeliverOnlyTheSecondAndNeverOverlap) {
  FakeScript echo;
  echo.echo_sample_count = true;
  engine_->set_script(echo);
  set_devices({mic("Built-in Microphone", tone(48000, 0.3f)), mic("USB Mic", tone(96000, 0.3f))}, 0);
  // Has to be set up before the recording whose inference it should catch.
  auto first_inference = engine_->hold_next_full();
  service();
  record(0);
  auto first = service_->take_pending_result();  // kept only to watch it: the workflow would drop it
  // Makes sure the first inference is really under way; otherwise the second stop might come
  // before there was anything to overlap with.
  ASSERT_TRUE(first_inference->wait_entered());

  settings_.selected_microphone = "USB Mic";
  ASSERT_TRUE(service_->on_settings_changed(settings_).has_value());
  record(1);
  EXPECT_TRUE(service_->has_pending_result());
  first.reset();  // the first receiver is gone, as when a later stop replaced it
  first_inference->open();
  EXPECT_EQ(result(), TranscriptionResult::Success("samples=32000"));
  // The result alone does not show that the engine is idle, so this waits until both calls have
  // finished before the maximum is read.
  ASSERT_TRUE(engine_->wait_until([](const FakeStats& s) { return s.full_calls == 2 && s.full_running == 0; }));
  EXPECT_EQ(engine_->stats().max_full_running, 1);
  // Both transcriptions share a single loaded model.
  EXPECT_EQ(engine_->stats().loads, 1);
}

// The stop itself succeeds, which record() asserts; the failure to start a thread travels through
// the receiver like any other result.
TEST_F(ServiceFixture, StopThatCannotStartAThreadDeliversAFailure) {
  spawn_ = [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no threads left"));
  };
  service();
  record();
  EXPECT_EQ(result(), TranscriptionResult::Failure("Failed to start transcription thread: no threads left"));
}

// Each case breaks a later step of the start: finding the device, its configuration, building the
// stream, playing it. Whatever the step, the same state must remain: not running, no session and
// no open stream.
TEST_F(ServiceFixture, StartFailuresEndTheSessionAndLeaveNoStream) {
  struct Case {
    const char* label;
    std::function<void(SimDeviceSpec&)> script;
    std::optional<std::string> selected;
    std::optional<std::size_t> default_input;
    // The text inside the audio error, compared whole. The selected name " Headset " appears there
    // without its outer spaces.
    std::string text;
  };
  const std::vector<Case> cases{
      {"no default device", [](SimDeviceSpec&) {}, std::nullopt, std::nullopt, "No input device available"},
      {"selected device absent", [](SimDeviceSpec&) {}, std::string(" Headset "), 0,
       "Selected microphone 'Headset' is not available"},
      {"default config", [](SimDeviceSpec& s) { s.default_config = std::unexpected(std::string("gone")); },
       std::nullopt, 0, "failed default input config: gone"},
      {"unsupported format",
       [](SimDeviceSpec& s) {
         // The default configuration still says F32, so the I32 in the error shows that the
         // supported list decides the format.
         s.supported_configs = std::vector<audio::SupportedInputConfigRange>{{1, 16000, 16000, SampleFormat::I32, {}}};
       },
       std::nullopt, 0, "Unsupported sample format: I32"},
      {"build", [](SimDeviceSpec& s) { s.build_error = "device busy"; }, std::nullopt, 0, "device busy"},
      {"play", [](SimDeviceSpec& s) { s.play_error = "not started"; }, std::nullopt, 0,
       "stream play error: not started"},
  };
  for (const auto& c : cases) {
    auto spec = mic("Built-in Microphone", tone(4800, 0.3f));
    c.script(spec);
    set_devices({spec}, c.default_input);
    settings_.selected_microphone = c.selected;
    auto& audio_service = service();
    auto started = audio_service.start_recording();
    ASSERT_FALSE(started.has_value()) << c.label;
    EXPECT_EQ(started.error(), PlatformError::Audio(c.text)) << c.label;
    EXPECT_FALSE(audio_service.is_running()) << c.label;
    EXPECT_FALSE(audio_service.level_session_id().has_value()) << c.label;
    EXPECT_EQ(levels::ACTIVE_AUDIO_LEVEL_SESSION_ID.load(), 0u) << c.label;
    // Matters most for the "play" case, where the stream has already been built when the error
    // occurs.
    EXPECT_EQ(devices_[0]->stats().streams_open, 0u) << c.label;
  }
}

// Starting while already recording closes the old stream and begins with an empty buffer.
TEST_F(ServiceFixture, StartingAgainReplacesTheStreamWithANewerSession) {
  auto& audio_service = service();
  ASSERT_TRUE(audio_service.start_recording().has_value());
  const auto first = audio_service.level_session_id().value();
  ASSERT_TRUE(devices_[0]->wait_for_blocks(100));
  ASSERT_TRUE(audio_service.start_recording().has_value());
  EXPECT_GT(audio_service.level_session_id().value(), first);
  EXPECT_EQ(devices_[0]->stats().streams_built, 2u);
  EXPECT_EQ(devices_[0]->stats().streams_open, 1u);
  // The count runs on across streams: 100 blocks from the first and 100 from the second.
  ASSERT_TRUE(devices_[0]->wait_for_blocks(200));
  ASSERT_TRUE(audio_service.stop_recording().has_value());
  EXPECT_EQ(audio_service.last_recording()->size(), 16000u);  // only the second stream's audio
}

// The same simulated output serves three recordings, so its state and its call count carry over
// from one to the next.
TEST_F(ServiceFixture, MuteWhileRecordingAndLoopbackDevices) {
  settings_.mute_while_recording = true;
  service();
  record();
  EXPECT_EQ(output_->calls().mute, 1);
  EXPECT_FALSE(output_->system_muted());  // restored after the stop
  EXPECT_FALSE(service_->mute_manager().is_muted());

  // Output muted by the user before: it stays muted.
  output_->set_system_muted_state(true);
  record();
  EXPECT_TRUE(output_->system_muted());

  output_->set_system_muted_state(false);
  set_devices({mic("BlackHole 2ch", tone(48000, 0.3f))}, 0);
  util::log::CaptureSink sink;
  service();
  record();
  // Two in total: the first recording and the one with the output already muted. The loopback
  // device adds none.
  EXPECT_EQ(output_->calls().mute, 2);
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget,
                            "AudioService: Skipping system mute for loopback-style input device 'BlackHole 2ch'"));
}

// Muting is a courtesy, not a condition for recording: the failure is logged and the start still
// succeeds.
TEST_F(ServiceFixture, FailedMuteLeavesTheRecordingRunning) {
  settings_.mute_while_recording = true;
  output_->fail_with(std::string("osascript failed: no such program"));
  util::log::CaptureSink sink;
  auto& audio_service = service();
  ASSERT_TRUE(audio_service.start_recording().has_value());
  EXPECT_TRUE(audio_service.is_running());
  EXPECT_TRUE(sink.contains_text("AudioService: Failed to mute system audio during recording: "));
  EXPECT_TRUE(sink.contains_text(". Continuing without mute."));
  ASSERT_TRUE(audio_service.cancel_recording().has_value());
}

// While idle, a new microphone only sends one more 0.0 level. The host is not asked for, so a
// wrong device name would not show before the next start.
TEST_F(ServiceFixture, MicrophoneChangeWhileIdleOnlyEndsTheSession) {
  auto& audio_service = service();
  // Building the service may already have reported levels, so the test compares against this
  // count, not against zero.
  const auto before = levels().size();
  settings_.selected_microphone = "USB Mic";
  ASSERT_TRUE(audio_service.on_settings_changed(settings_).has_value());
  ASSERT_EQ(levels().size(), before + 1);
  EXPECT_EQ(levels().back().value, 0.0f);
  EXPECT_EQ(host_requests_, 0);
  EXPECT_FALSE(audio_service.is_running());
}

// A change during recording closes the old stream and opens one on the new device. Audio from the
// old microphone is dropped: 4800 samples at 48 kHz give 1600 at 16 kHz, and the first second is
// not among them.
TEST_F(ServiceFixture, MicrophoneChangeWhileRecordingRestartsWithAnEmptyBuffer) {
  set_devices({mic("Built-in Microphone", tone(48000, 0.3f)), mic("USB Mic", tone(4800, 0.3f))}, 0);
  util::log::CaptureSink sink;
  auto& audio_service = service();
  ASSERT_TRUE(audio_service.start_recording().has_value());
  ASSERT_TRUE(devices_[0]->wait_for_blocks(100));
  settings_.selected_microphone = "USB Mic";
  ASSERT_TRUE(audio_service.on_settings_changed(settings_).has_value());
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget,
                            "AudioService: selected microphone changed from None to Some(\"USB Mic\") "
                            "(recording_active=true, restart_stream=true)"));
  EXPECT_TRUE(audio_service.is_running());
  EXPECT_EQ(devices_[0]->stats().streams_open, 0u);
  // 4800 samples in blocks of 480 make 10 blocks.
  ASSERT_TRUE(devices_[1]->wait_for_blocks(10));
  ASSERT_TRUE(audio_service.stop_recording().has_value());
  EXPECT_EQ(audio_service.last_recording()->size(), 1600u);  // only the new microphone's 100 ms
}

// Microphone and model change in the same settings. The microphone comes first, and its failure
// returns before the model is looked at, so the recording has ended and the model is still the old
// one.
TEST_F(ServiceFixture, FailedMicrophoneRestartReportsAndSkipsTheModelChange) {
  auto& audio_service = service();
  ASSERT_TRUE(audio_service.start_recording().has_value());
  settings_.selected_microphone = "Headset";
  settings_.selected_model = core::WhisperModel::Turbo;
  auto changed = audio_service.on_settings_changed(settings_);
  ASSERT_FALSE(changed.has_value());
  // Each layer puts its own text in front, and the innermost part is the same message a failed
  // start gives.
  EXPECT_EQ(changed.error().display(),
            "Platform error: Failed to switch microphone while recording: Audio error: Selected microphone 'Headset' "
            "is not available");
  EXPECT_FALSE(audio_service.is_running());
  // The model change was not applied: the next transcription uses the loaded Small model.
  settings_.selected_microphone.reset();
  settings_.selected_model = core::WhisperModel::Small;
  ASSERT_TRUE(audio_service.on_settings_changed(settings_).has_value());
  record();
  EXPECT_TRUE(result().is_success());
  EXPECT_EQ(engine_->stats().load_paths.at(0), (folder_ / "models" / "ggml-small-q5_1.bin").string());
}

// Cancelling ends the session, undoes the mute and discards the audio without leaving a result to
// take.
TEST_F(ServiceFixture, CancelDropsEverything) {
  settings_.mute_while_recording = true;
  auto& audio_service = service();
  ASSERT_TRUE(audio_service.start_recording().has_value());
  EXPECT_TRUE(output_->system_muted());
  ASSERT_TRUE(devices_[0]->wait_for_blocks(100));
  ASSERT_TRUE(audio_service.cancel_recording().has_value());
  EXPECT_FALSE(audio_service.is_running());
  EXPECT_FALSE(output_->system_muted());
  EXPECT_FALSE(audio_service.has_pending_result());
  EXPECT_FALSE(audio_service.last_recording().has_value());
  EXPECT_EQ(audio_service.last_duration_ms(), 0u);
  EXPECT_EQ(levels::ACTIVE_AUDIO_LEVEL_SESSION_ID.load(), 0u);
  // A stop after the cancel behaves like one without a recording and gives an empty text.
  ASSERT_TRUE(audio_service.stop_recording().has_value());
  EXPECT_EQ(result(), TranscriptionResult::Success(""));  // the cancelled audio is gone
}

// A dry run still reports itself as running and delivers a fixed text, so the calling workflow can
// be exercised without a host, a model or a mute.
TEST_F(ServiceFixture, DryRunTouchesNoDeviceOrModel) {
  auto& audio_service = service(true);
  ASSERT_TRUE(audio_service.start_recording().has_value());
  EXPECT_TRUE(audio_service.is_running());
  ASSERT_TRUE(audio_service.stop_recording().has_value());
  EXPECT_EQ(result(), TranscriptionResult::Success("Test transcription"));
  audio_service.warmup_model_in_background();
  EXPECT_EQ(host_requests_, 0);
  EXPECT_EQ(engine_->stats().loads, 0);
  EXPECT_EQ(output_->calls().mute, 0);
}

TEST_F(ServiceFixture, WarmupLoadsTheModelOfTheSettingsFile) {
  // Set before the service is built and loads its model, so that the switch shows in the load
  // parameters.
  env_.set("CORVA_METAL_FLASH_ATTN", "yes");
  service().warmup_model_in_background();
  // The warm-up includes one inference on a background thread. Waiting until it has ended keeps it
  // apart from the recording below.
  ASSERT_TRUE(engine_->wait_until([](const FakeStats& s) { return s.full_calls == 1 && s.full_running == 0; }));
  EXPECT_TRUE(engine_->stats().load_params.at(0).flash_attn);
  record();
  EXPECT_TRUE(result().is_success());
  // The recording reuses the warmed-up model; a second load would make the warm-up pointless.
  EXPECT_EQ(engine_->stats().loads, 1);

  std::filesystem::remove_all(folder_ / "models");
  // A missing model is no error for a warm-up, which only logs that it skipped.
  util::log::CaptureSink sink;
  service().warmup_model_in_background();
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget, "Warmup: no model path found, skipping"));
}

// The warm-up takes the model from the settings the service was given at start-up; the
// settings file is not read again (a large file made every start slower).
TEST_F(ServiceFixture, WarmupTakesTheServicesSettingsWithoutReadingTheFile) {
  std::ofstream(folder_ / "models" / "ggml-large-v3-turbo-q5_0.bin") << "model";
  int file_reads = 0;
  // Would offer default settings if it were asked, and counts each time that happens.
  search_.load_settings = [&file_reads] {
    ++file_reads;
    return std::optional<AppSettings>(AppSettings::defaults(false));
  };
  settings_.selected_model = core::WhisperModel::Turbo;
  service().warmup_model_in_background();
  ASSERT_TRUE(engine_->wait_until([](const FakeStats& s) { return s.full_calls == 1 && s.full_running == 0; }));
  EXPECT_EQ(engine_->stats().load_paths.at(0), (folder_ / "models" / "ggml-large-v3-turbo-q5_0.bin").string());
  EXPECT_EQ(file_reads, 0);
}

// The PortAudio host of this machine: without an input device (as on CI) a start fails with
// the service's own text and leaves nothing open.
TEST_F(ServiceFixture, PortAudioHostWithoutDeviceFailsWithTheServiceText) {
  auto host = audio::default_host();
  if (host->default_input_device()) GTEST_SKIP() << "this machine has an input device";
  // The "this->" is needed because the new local variable hides the function of the same name.
  auto deps = this->deps();
  deps.host = [host] { return host; };
  // A local service, so it ends with the test body, before TearDown runs.
  AudioService audio_service(false, deps);
  ASSERT_TRUE(audio_service.initialize(settings_).has_value());
  auto started = audio_service.start_recording();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().display(), "Audio error: No input device available");
  settings_.selected_microphone = "USB Mic";
  // Succeeds although the device does not exist, because an idle service only takes note of the
  // name. The next start then fails with the text for a selected microphone.
  ASSERT_TRUE(audio_service.on_settings_changed(settings_).has_value());
  started = audio_service.start_recording();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().display(), "Audio error: Selected microphone 'USB Mic' is not available");
  EXPECT_FALSE(audio_service.is_running());
  EXPECT_EQ(levels::ACTIVE_AUDIO_LEVEL_SESSION_ID.load(), 0u);
}

}  // namespace
}  // namespace corva::engine
