#pragma once
// The application coordinator: owner of the core at run time. It holds the shared state, the
// service registry with its services, the event bus, the persistence worker and the two
// storage managers; it runs the recording workflow and the event dispatch.
//
// Not safe for two threads at once: its users keep it behind one mutex. Lock order: that
// mutex, then the registry's.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/app_event.hpp"
#include "core/app_state.hpp"
#include "core/event_bus.hpp"
#include "core/registry.hpp"
#include "core/settings.hpp"
#include "delivery/delivery_platform.hpp"
#include "delivery/persistence.hpp"
#include "delivery/window_context.hpp"
#include "engine/audio_service.hpp"
#include "engine/audio_storage.hpp"
#include "engine/failsafe.hpp"

namespace corva::delivery {

// The service registry behind its mutex, shared with the paste threads.
struct LockedServiceRegistry {
  std::mutex mutex;
  core::ServiceRegistry registry;
};
using SharedRegistry = std::shared_ptr<LockedServiceRegistry>;

using NotifyFn = std::function<std::expected<void, std::string>(std::string_view title, std::string_view message)>;

// What the coordinator uses of the process; `system()` gives the real machine's, tests put sim
// forms in its place.
struct CoordinatorEnvironment {
  DeliveryPlatform platform;
  std::shared_ptr<const PersistenceEnvironment> persistence;
  std::function<core::Result<std::filesystem::path>()> app_data_dir;
  std::function<std::expected<std::unique_ptr<engine::AudioService>, core::error::PlatformError>()> make_audio_service;
  std::function<std::optional<std::filesystem::path>(core::WhisperModel, const std::optional<std::string>&)>
      resolve_model_path;
  NotifyFn notify;
  std::chrono::milliseconds event_wait{10};
  std::chrono::milliseconds transcription_poll{50};

  static CoordinatorEnvironment system();
};

class ApplicationCoordinator {
 public:
  [[nodiscard]] static core::Result<std::unique_ptr<ApplicationCoordinator>> create(
      core::AppSettings settings, std::shared_ptr<core::EventBus> event_bus,
      CoordinatorEnvironment env = CoordinatorEnvironment::system());
  ~ApplicationCoordinator();
  ApplicationCoordinator(const ApplicationCoordinator&) = delete;
  ApplicationCoordinator& operator=(const ApplicationCoordinator&) = delete;

  [[nodiscard]] core::Result<> initialize();
  [[nodiscard]] core::Result<> start_services();
  core::AppSettings get_settings() const;
  [[nodiscard]] core::Result<> update_settings(core::AppSettings settings);

  // The recording workflow.
  [[nodiscard]] core::Result<> start_recording();
  [[nodiscard]] core::Result<> stop_recording();

  // The event dispatch: one step of the event loop (false once the bus is disconnected), and
  // the handling of one event.
  [[nodiscard]] core::Result<bool> process_one_event();
  [[nodiscard]] core::Result<> handle_event(core::AppEvent event);

  static void ensure_audio_unmuted_safeguard(const SharedRegistry& registry);

  const std::shared_ptr<core::AppState>& app_state() const { return app_state_; }
  const SharedRegistry& service_registry() const { return service_registry_; }
  const std::shared_ptr<core::EventBus>& event_bus() const { return event_bus_; }
  [[nodiscard]] const std::optional<WindowContext>& current_context() const { return current_context_; }
  const std::shared_ptr<engine::AudioStorageManager>& audio_storage() const { return audio_storage_; }
  const std::shared_ptr<engine::FailsafeManager>& failsafe_manager() const { return failsafe_manager_; }
  [[nodiscard]] const std::optional<PersistenceSender>& persistence_sender() const { return persistence_sender_; }
  // Stops the persistence worker now (the destructor does the same).
  void shutdown_persistence();

 private:
  ApplicationCoordinator(core::AppSettings settings, std::shared_ptr<core::EventBus> event_bus,
                         CoordinatorEnvironment env);

  void register_audio_service(const core::AppSettings& settings);
  void register_clipboard_service(const core::AppSettings& settings);
  void register_context_service(const core::AppSettings& settings);
  void register_history_manager(const core::AppSettings& settings, const std::filesystem::path& base);
  void create_storage_managers(const std::filesystem::path& base);

  void cache_cursor_from_screen();
  void capture_window_context(const core::AppSettings& settings);

  // The steps of stop_recording.
  struct StoppedAudio {
    std::uint64_t duration_ms = 0;
    std::optional<std::vector<float>> samples;
    std::optional<engine::ResultReceiver> receiver;
  };
  [[nodiscard]] core::Result<StoppedAudio> stop_audio_service(std::chrono::steady_clock::time_point stop_started);
  void enter_processing_state();
  // The transcription's message (the receiver is dropped once it is in), or nullopt when the
  // recording was cancelled during the wait.
  [[nodiscard]] std::optional<engine::TranscriptionResult> wait_for_transcription(
      std::optional<engine::ResultReceiver>& receiver, std::chrono::steady_clock::time_point stop_started);
  // Reports a failure or delivers the text: whether a paste thread started, or nullopt when a
  // cancel came in before delivery.
  [[nodiscard]] std::optional<bool> handle_transcription(engine::TranscriptionResult message,
                                                         const core::AppSettings& settings, StoppedAudio& audio);
  void return_to_idle(bool paste_started, std::chrono::steady_clock::time_point stop_started);
  // Post-processes, persists and pastes a transcription; true when a paste thread was started.
  bool deliver_transcription(std::string raw_text, const core::AppSettings& settings,
                             std::optional<std::vector<float>> samples, std::uint64_t duration_ms);
  PersistenceJob persistence_job(const std::string& text, const core::AppSettings& settings,
                                 std::optional<std::vector<float>> samples, std::uint64_t duration_ms);
  // Queues the job on the worker, or writes its recovery record when the queue is gone.
  static void queue_persistence(const std::optional<PersistenceSender>& sender, const PersistenceEnvironment& env,
                                PersistenceJob job);
  // Pastes on a thread of its own; `after_paste` runs once the text is pasted, or here when the
  // thread cannot start (false).
  bool start_paste_thread(std::string text, std::chrono::steady_clock::time_point delivered_at,
                          std::function<void()> after_paste);
  void send_event(core::AppEvent event, std::string_view failure_line);
  void end_processing_cancelled();
  std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) const;
  void handle_error_event(const std::string& message);

  std::optional<PersistenceSender> persistence_sender_;
  std::optional<WindowContext> current_context_;
  std::shared_ptr<core::AppState> app_state_;
  SharedRegistry service_registry_;
  std::shared_ptr<core::EventBus> event_bus_;
  std::shared_ptr<engine::AudioStorageManager> audio_storage_;
  std::shared_ptr<engine::FailsafeManager> failsafe_manager_;
  std::optional<PersistenceWorkerThread> persistence_thread_;
  CoordinatorEnvironment env_;
};

namespace coordinator_event_helpers {

inline constexpr std::string_view kLogTarget = "corva::core::coordinator_event_helpers";

[[nodiscard]] core::Result<> handle_settings_changed(const core::AppSettings& settings, const SharedRegistry& registry);

[[nodiscard]] core::Result<> handle_recording_cancelled(const std::shared_ptr<core::AppState>& app_state,
                                                        const SharedRegistry& registry,
                                                        const std::shared_ptr<core::EventBus>& event_bus);

}  // namespace coordinator_event_helpers

namespace coordinator {

inline constexpr std::string_view kLogTarget = "corva::core::coordinator";

// The cursor position cached for the tooltip: top-left origin, y downwards; (0, 0) until the
// first write. A display hint only: x and y may come from two different writes.
std::pair<std::int32_t, std::int32_t> get_cached_cursor_position();
void cache_cursor_position(std::int32_t x, std::int32_t y);

}  // namespace coordinator
}  // namespace corva::delivery
