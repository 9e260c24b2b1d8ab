/*
 * Builds the core's shared state and services, starts them and passes settings changes on to them.
 * The constructor creates the state, an empty registry and the persistence worker; initialize then
 * fills the registry and creates the storage managers, and start_services starts what was
 * registered, so the calls belong in that order. A service that cannot be created or initialized
 * is logged and left out while the rest carry on. The registry is used under its mutex, which the
 * public steps take and the register helpers expect to be held.
 */
#include "delivery/coordinator.hpp"

#include "core/data_folder.hpp"
#include "core/notifications.hpp"
#include "delivery/clipboard_service.hpp"
#include "delivery/history_manager.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::delivery {
namespace {

using coordinator::kLogTarget;

// Passes the settings to every registered service, logging each outcome.
void propagate_settings(core::ServiceRegistry& registry, const core::AppSettings& settings, std::string_view target) {
  // The caller must hold the registry's mutex, since only the bare registry is passed in. One
  // service's failure does not keep the others from getting the settings.
  registry.for_each([&](core::Service& service) {
    if (auto changed = service.on_settings_changed(settings); !changed) {
      util::log::error(target, "Service {} failed to update configuration: {}", service.name(), changed.error());
    } else {
      util::log::info(target, "Service {} updated configuration", service.name());
    }
  });
}

}  // namespace

CoordinatorEnvironment CoordinatorEnvironment::system() {
  CoordinatorEnvironment env;
  // event_wait and transcription_poll are not set here and keep their defaults of 10 ms and 50 ms.
  env.platform = system_delivery_platform();
  env.persistence = PersistenceEnvironment::system();
  env.app_data_dir = [] { return core::get_app_data_dir(); };
  env.make_audio_service = []() -> std::expected<std::unique_ptr<engine::AudioService>, core::error::PlatformError> {
    return std::make_unique<engine::AudioService>(false);
  };
  env.resolve_model_path = [](core::WhisperModel model, const std::optional<std::string>& path) {
    return engine::resolve_model_path_for(model, path);
  };
  env.notify = [](std::string_view title, std::string_view message) {
    return core::notifications::notify(title, message);
  };
  return env;
}

core::Result<std::unique_ptr<ApplicationCoordinator>> ApplicationCoordinator::create(
    core::AppSettings settings, std::shared_ptr<core::EventBus> event_bus, CoordinatorEnvironment env) {
  return std::unique_ptr<ApplicationCoordinator>(
      new ApplicationCoordinator(std::move(settings), std::move(event_bus), std::move(env)));
}

ApplicationCoordinator::ApplicationCoordinator(core::AppSettings settings, std::shared_ptr<core::EventBus> event_bus,
                                               CoordinatorEnvironment env)
    : event_bus_(std::move(event_bus)), env_(std::move(env)) {
  util::log::info(kLogTarget, "Creating ApplicationCoordinator");
  app_state_ = std::make_shared<core::AppState>(std::move(settings));
  service_registry_ = std::make_shared<LockedServiceRegistry>();
  util::log::debug(kLogTarget, "ApplicationCoordinator created successfully");
  // Spawning needs env_.persistence, and env_ is the last member to be initialized, after the
  // sender and thread members; hence the two optionals are filled here in the body.
  auto [sender, worker] = coordinator_persistence::spawn_persistence_worker(env_.persistence);
  persistence_sender_.emplace(std::move(sender));
  persistence_thread_.emplace(std::move(worker));
}

ApplicationCoordinator::~ApplicationCoordinator() { shutdown_persistence(); }

void ApplicationCoordinator::shutdown_persistence() {
  // This can run twice, by an explicit call and again from the destructor, so the worker shutdown
  // has to accept optionals it has already dealt with. The dereference needs a non-null
  // env_.persistence.
  coordinator_persistence::shutdown_persistence_worker(persistence_sender_, persistence_thread_, *env_.persistence);
}

core::Result<> ApplicationCoordinator::initialize() {
  util::log::info(kLogTarget, "Initializing ApplicationCoordinator services");
  const core::AppSettings settings = app_state_->get_settings();
  // Held for the whole registration: the register helpers use the registry without locking, and
  // locking this std::mutex again on the same thread would be undefined behavior.
  std::lock_guard lock(service_registry_->mutex);

  register_audio_service(settings);
  register_clipboard_service(settings);
  register_context_service(settings);

  auto data_dir = env_.app_data_dir();
  // Without a data folder the files go under the working directory, for example ./history.db and
  // ./audio, and initialization still goes on.
  const std::filesystem::path base = data_dir ? *data_dir : std::filesystem::path(".");
  register_history_manager(settings, base);
  create_storage_managers(base);

  // The result is success even when services were left out; the count tells, for example 3 when
  // only the history manager could not be created.
  util::log::info(kLogTarget, "ApplicationCoordinator initialization complete ({} services registered)",
                  service_registry_->registry.count());
  return {};
}

void ApplicationCoordinator::register_audio_service(const core::AppSettings& settings) {
  util::log::debug(kLogTarget, "Initializing AudioService");
  auto created = env_.make_audio_service();
  if (!created) {
    util::log::error(kLogTarget, "Failed to create AudioService: {}", created.error());
    return;
  }
  std::unique_ptr<engine::AudioService> audio = std::move(*created);
  if (auto initialized = audio->initialize(settings); !initialized) {
    util::log::error(kLogTarget, "Failed to initialize AudioService: {}", initialized.error());
    return;
  }
  util::log::info(kLogTarget, "AudioService initialized successfully");
  // Must come before registration, which moves audio away and leaves the pointer null.
  audio->warmup_model_in_background();
  service_registry_->registry.register_service(std::move(audio));
}

void ApplicationCoordinator::register_clipboard_service(const core::AppSettings& settings) {
  util::log::debug(kLogTarget, "Initializing ClipboardService");
  auto clipboard = ClipboardService::create(settings.auto_paste, env_.platform);
  if (!clipboard) {
    util::log::error(kLogTarget, "Failed to create ClipboardService: {}", clipboard.error());
    return;
  }
  if (auto initialized = (*clipboard)->initialize(settings); !initialized) {
    util::log::error(kLogTarget, "Failed to initialize ClipboardService: {}", initialized.error());
    return;
  }
  util::log::info(kLogTarget, "ClipboardService initialized successfully");
  service_registry_->registry.register_service(std::move(*clipboard));
}

void ApplicationCoordinator::register_context_service(const core::AppSettings& settings) {
  util::log::debug(kLogTarget, "Initializing ContextAwarenessService");
  auto context = std::make_unique<ContextAwarenessService>(ContextAwarenessService::kDefaultCacheTtl,
                                                           settings.context_awareness_enabled, env_.platform.clock,
                                                           env_.platform.focused_window);
  (void)context->initialize(settings);
  util::log::info(kLogTarget, "ContextAwarenessService initialized successfully");
  service_registry_->registry.register_service(std::move(context));
}

void ApplicationCoordinator::register_history_manager(const core::AppSettings& settings,
                                                      const std::filesystem::path& base) {
  util::log::debug(kLogTarget, "Initializing HistoryManager");
  auto history = HistoryManager::new_with_event_bus(base / "history.db", event_bus_, env_.platform.clock);
  if (!history) {
    util::log::error(kLogTarget, "Failed to create HistoryManager: {}", history.error());
    return;
  }
  if (auto initialized = history->initialize(settings); !initialized) {
    util::log::error(kLogTarget, "Failed to initialize HistoryManager: {}", initialized.error());
    return;
  }
  util::log::info(kLogTarget, "HistoryManager initialized successfully");
  // HistoryManager is created by value and moved to the heap only here, after initialize, so what
  // initialize sets up has to survive a move.
  service_registry_->registry.register_service(std::make_unique<HistoryManager>(std::move(*history)));
}

void ApplicationCoordinator::create_storage_managers(const std::filesystem::path& base) {
  util::log::debug(kLogTarget, "Initializing AudioStorageManager");
  const std::filesystem::path audio_dir = base / "audio";
  // On failure audio_storage_ is not set and remains null, so users of audio_storage() must check
  // it; the same holds for failsafe_manager_ below.
  if (auto storage = engine::AudioStorageManager::create(audio_dir, *env_.platform.clock)) {
    util::log::info(kLogTarget, "AudioStorageManager initialized at {}", util::debug_path(audio_dir));
    audio_storage_ = std::make_shared<engine::AudioStorageManager>(std::move(*storage));
  } else {
    util::log::error(kLogTarget, "Failed to initialize AudioStorageManager: {}. Audio will not be saved.",
                     storage.error());
  }

  util::log::debug(kLogTarget, "Initializing FailsafeManager");
  const std::filesystem::path failsafe_dir = base / "failsafe";
  if (auto failsafe = engine::FailsafeManager::create(failsafe_dir, 3, *env_.platform.clock)) {
    util::log::info(kLogTarget, "FailsafeManager initialized at {} with capacity 3", util::debug_path(failsafe_dir));
    failsafe_manager_ = std::make_shared<engine::FailsafeManager>(std::move(*failsafe));
  } else {
    util::log::error(kLogTarget, "Failed to initialize FailsafeManager: {}. Failsafe backup disabled.",
                     failsafe.error());
  }
}

core::Result<> ApplicationCoordinator::start_services() {
  util::log::info(kLogTarget, "Starting all registered services");
  std::lock_guard lock(service_registry_->mutex);
  // The mutex is held while each service starts, so start must not wait for another thread that
  // needs the registry. A failed start is logged and the next service is still tried.
  service_registry_->registry.for_each([](core::Service& service) {
    if (auto started = service.start(); !started) {
      util::log::error(kLogTarget, "Service {} failed to start: {}", service.name(), started.error());
    } else {
      util::log::info(kLogTarget, "Service {} started successfully", service.name());
    }
  });
  util::log::info(kLogTarget, "All services started");
  return {};
}

core::AppSettings ApplicationCoordinator::get_settings() const { return app_state_->get_settings(); }

core::Result<> ApplicationCoordinator::update_settings(core::AppSettings settings) {
  util::log::info(kLogTarget, "Updating settings and propagating to services");
  // A rejected update returns before any service sees the settings, so services do not run ahead
  // of the shared state. settings is not moved, because propagation still needs it.
  if (auto updated = app_state_->update_settings(settings); !updated) return updated;
  util::log::debug(kLogTarget, "AppState settings updated");
  std::lock_guard lock(service_registry_->mutex);
  propagate_settings(service_registry_->registry, settings, kLogTarget);
  // Sent after the services were updated; a failed send only logs a warning, since the new
  // settings have already been passed on.
  if (auto sent = event_bus_->send(core::AppEvent::SettingsChanged{}); !sent) {
    util::log::warn(kLogTarget, "Failed to emit SettingsChanged event: {}", sent.error());
  }
  util::log::info(kLogTarget, "Settings propagation complete");
  return {};
}

void ApplicationCoordinator::ensure_audio_unmuted_safeguard(const SharedRegistry& registry) {
  std::lock_guard lock(registry->mutex);
  // get_mut gives null when no audio service was registered, and then nothing is done. The mutex
  // is taken here, so the caller must not hold it.
  if (auto* audio = registry->registry.get_mut<engine::AudioService>()) audio->mute_manager().ensure_unmuted();
}

namespace coordinator_event_helpers {

core::Result<> handle_settings_changed(const core::AppSettings& settings, const SharedRegistry& registry) {
  util::log::info(kLogTarget, "Settings changed event received");
  // Takes the mutex itself, unlike propagate_settings, so it must not be called with the registry
  // locked. Settings applied before may arrive again; ClipboardService compares each field and
  // then changes nothing.
  std::lock_guard lock(registry->mutex);
  propagate_settings(registry->registry, settings, kLogTarget);
  return {};
}

}  // namespace coordinator_event_helpers
}  // namespace corva::delivery
