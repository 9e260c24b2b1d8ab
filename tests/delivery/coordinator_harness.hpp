#pragma once
// A coordinator on a sim desktop: the sim audio host plays a WAV recording into the real audio
// service, the scripted speech engine transcribes it, the sim pasteboard and key poster receive
// the text, and the data folder is a fresh temporary folder. Notifications are recorded.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "core/environment.hpp"
#include "core/settings.hpp"
#include "delivery/coordinator.hpp"
#include "delivery_sim_fixture.hpp"
#include "engine/support/fake_speech_engine.hpp"
#include "engine/wav_reader.hpp"
#include "engine/wav_writer.hpp"
#include "platform/sim/sim_output_mute.hpp"
#include "platform/sim/sim_audio.hpp"
#include "support/scoped_env.hpp"
#include "util/log.hpp"

namespace corva::delivery::testing {

struct RecordedNotification {
  std::string title;
  std::string message;
  bool operator==(const RecordedNotification&) const = default;
};

class NotificationRecorder {
 public:
  NotifyFn notify_fn() {
    return [shared = shared_](std::string_view title, std::string_view message) -> std::expected<void, std::string> {
      std::lock_guard lock(shared->mutex);
      shared->posted.push_back({std::string(title), std::string(message)});
      return {};
    };
  }
  std::vector<RecordedNotification> posted() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->posted;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<RecordedNotification> posted;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// Writes a 16-bit mono WAV of a loud tone and reads it back as float samples.
inline std::vector<float> wav_tone(const std::filesystem::path& path, std::uint32_t rate, double seconds) {
  auto writer = engine::WavFileWriter::create(path, rate);
  const auto frames = static_cast<std::size_t>(rate * seconds);
  for (std::size_t i = 0; i < frames; ++i) {
    double value = 0.5 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / rate);
    (void)writer->write_sample(static_cast<std::int16_t>(value * 32767.0));
  }
  (void)writer->finalize();
  auto reader = engine::WavReader::open(path);
  auto samples = reader->read_i16_samples();
  std::vector<float> out;
  for (std::int16_t s : *samples) out.push_back(static_cast<float>(s) / 32768.0f);
  return out;
}

class CoordinatorHarness {
 public:
  static constexpr std::size_t kFramesPerBlock = 4800;

  CoordinatorHarness() {
    util::log::set_max_level(util::log::Level::Debug);
    std::filesystem::create_directories(data.path() / "models");
    model_file = data.path() / "models" / "ggml-small.bin";
    std::ofstream(model_file) << "model";
    settings = core::AppSettings::defaults();
    settings.model_path = model_file.string();
    settings.context_awareness_enabled = true;
    desktop.pasteboard->set_text("previous clipboard");
    samples = wav_tone(data.path() / "input.wav", 48000, 1.5);
    platform::audio::SimDeviceSpec spec;
    spec.blocks = platform::audio::split_into_blocks(samples, kFramesPerBlock);
    mic = std::make_shared<platform::audio::SimAudioDevice>(std::move(spec));
    search.env = &environment;
    search.app_data_dir = [dir = data.path()]() -> std::optional<std::filesystem::path> { return dir; };
    search.executable_path = [] { return std::optional<std::filesystem::path>(); };
    search.current_dir = [] { return std::optional<std::filesystem::path>(); };
    search.load_settings = [this]() -> std::optional<core::AppSettings> { return settings; };
  }

  ~CoordinatorHarness() {
    coordinator.reset();
    util::log::set_max_level(util::log::Level::Info);
  }

  CoordinatorEnvironment environment_for_tests() {
    CoordinatorEnvironment env;
    env.platform = desktop.platform();
    if (key_events) {
      // As the session's trust answers where the desktop decides (Wayland).
      env.platform.key_events = key_events;
      env.platform.accessibility_permission = [keys = key_events] { return keys->may_post_events(); };
    }
    auto persistence = std::make_shared<PersistenceEnvironment>();
    persistence->clock = desktop.clock;
    persistence->sleeper = desktop.sleeper;
    persistence->app_data_dir = [dir = data.path()]() -> core::Result<std::filesystem::path> { return dir; };
    env.persistence = persistence;
    env.app_data_dir = persistence->app_data_dir;
    env.make_audio_service =
        [this]() -> std::expected<std::unique_ptr<engine::AudioService>, core::error::PlatformError> {
      if (!with_audio) return std::unexpected(core::error::PlatformError::Audio("no audio in this test"));
      engine::AudioServiceDeps deps = engine::AudioServiceDeps::process();
      deps.host = audio_host ? audio_host : [mic = mic] {
        return std::static_pointer_cast<platform::audio::AudioHost>(std::make_shared<platform::audio::SimAudioHost>(
            std::vector<std::shared_ptr<platform::audio::SimAudioDevice>>{mic}, 0));
      };
      deps.engine = speech;
      deps.model_search = &search;
      deps.env = &environment;
      deps.output_mute = output;
      deps.mute_data_dir = data.path();
      return std::make_unique<engine::AudioService>(false, std::move(deps));
    };
    env.resolve_model_path = [this](core::WhisperModel, const std::optional<std::string>&) {
      return model_resolves ? std::optional<std::filesystem::path>(model_file) : std::nullopt;
    };
    env.notify = notifications.notify_fn();
    env.transcription_poll = std::chrono::milliseconds(5);
    return env;
  }

  // The speech engine's script with the given segment texts, or with an inference failure.
  void script_segments(std::vector<std::string> segments) {
    engine::fakes::FakeScript script = speech->script();
    script.segments = std::move(segments);
    speech->set_script(script);
  }
  void script_inference_failure(std::string error) {
    engine::fakes::FakeScript script = speech->script();
    script.full_error = std::move(error);
    speech->set_script(script);
  }

  ApplicationCoordinator& build() {
    auto created = ApplicationCoordinator::create(settings, bus, environment_for_tests());
    coordinator = std::move(*created);
    EXPECT_TRUE(coordinator->initialize().has_value());
    EXPECT_TRUE(coordinator->start_services().has_value());
    return *coordinator;
  }

  // Every event queued on the bus so far, in order.
  std::vector<core::AppEvent> drain_events() {
    std::vector<core::AppEvent> events;
    while (auto event = bus->recv_timeout(std::chrono::milliseconds(0))) events.push_back(std::move(*event));
    return events;
  }

  // Waits (without a time assertion) until a log line contains `fragment`.
  bool wait_for_log(std::string_view fragment, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!sink.contains_text(fragment)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The paste thread has finished (its registry lock is released).
  bool wait_for_paste() {
    if (!wait_for_log("paste_operation_ms=")) return false;
    std::lock_guard lock(coordinator->service_registry()->mutex);
    return true;
  }
  // Every stream built so far has delivered the whole recording.
  bool wait_for_all_blocks() { return mic->wait_for_blocks(mic->stats().streams_built * blocks()); }
  std::size_t blocks() const { return (samples.size() + kFramesPerBlock - 1) / kFramesPerBlock; }
  // Stores every queued persistence job (the worker answers the flush after them).
  void flush_persistence() {
    coordinator_persistence::flush_persistence_queue(coordinator->persistence_sender(), "test",
                                                     PersistenceEnvironment{desktop.clock, desktop.sleeper, {}});
  }

  TempDir data;
  corva::testing::ScopedEnv data_dir_variable{"CORVA_APP_DATA_DIR", data.path().string()};
  SimDesktop desktop;
  std::shared_ptr<core::EventBus> bus = std::make_shared<core::EventBus>();
  std::shared_ptr<engine::fakes::FakeSpeechEngine> speech = std::make_shared<engine::fakes::FakeSpeechEngine>();
  std::shared_ptr<platform::sim::SimOutputMute> output = std::make_shared<platform::sim::SimOutputMute>();
  std::vector<float> samples;
  std::shared_ptr<platform::audio::SimAudioDevice> mic;
  // The host the audio service records from; empty: a sim host whose only device is `mic`.
  std::function<std::shared_ptr<platform::audio::AudioHost>()> audio_host;
  core::MapEnvironment environment;
  engine::ModelSearch search;
  std::filesystem::path model_file;
  bool with_audio = true;
  // In place of the sim desktop's keys when set.
  std::shared_ptr<platform::KeyEventPoster> key_events;
  bool model_resolves = true;
  core::AppSettings settings;
  NotificationRecorder notifications;
  UiStateRecorder ui;
  util::log::CaptureSink sink;
  std::unique_ptr<ApplicationCoordinator> coordinator;
};

}  // namespace corva::delivery::testing
