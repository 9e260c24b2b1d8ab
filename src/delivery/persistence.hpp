#pragma once
// The persistence worker: stores each finished dictation (failsafe slot, archive file, history
// row) on a thread of its own, in up to three attempts, and appends what cannot be stored to the
// recovery record "persistence_recovery.jsonl" in the application data folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/errors.hpp"
#include "delivery/history_manager.hpp"
#include "engine/audio_data.hpp"
#include "engine/audio_storage.hpp"
#include "engine/failsafe.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"

namespace corva::delivery {

// One finished dictation. Copies duplicate the texts and samples and share the store handles.
struct PersistenceJob {
  std::string text;
  std::optional<std::vector<float>> audio_samples;  // 16 kHz mono
  std::string language;
  std::optional<std::string> window_title;
  std::optional<std::string> process_name;
  std::optional<std::string> browser_url;
  std::uint64_t duration_ms = 0;
  std::shared_ptr<engine::FailsafeManager> failsafe_manager;
  std::shared_ptr<engine::AudioStorageManager> audio_storage;
  std::optional<HistoryManager> history_manager;
};

struct PersistenceAck {};
using AckSender = util::Sender<PersistenceAck>;

// The queue's message: a job, a flush or a shutdown; the last two carry their acknowledgement.
struct PersistenceCommand {
  enum class Kind { Job, Flush, Shutdown };
  Kind kind = Kind::Job;
  std::optional<PersistenceJob> job;
  std::optional<AckSender> ack;

  static PersistenceCommand Job(PersistenceJob job) { return {Kind::Job, std::move(job), std::nullopt}; }
  static PersistenceCommand Flush(AckSender ack) { return {Kind::Flush, std::nullopt, std::move(ack)}; }
  static PersistenceCommand Shutdown(AckSender ack) { return {Kind::Shutdown, std::nullopt, std::move(ack)}; }
};

using PersistenceSender = util::Sender<PersistenceCommand>;

// The three store calls of a job. The direct form calls the managers; tests wrap it to make a
// stage fail.
struct PersistenceStages {
  std::function<core::Result<>(const engine::FailsafeManager&, const engine::AudioData&)> save_failsafe;
  std::function<core::Result<std::filesystem::path>(const engine::AudioStorageManager&, const engine::AudioData&)>
      save_archive;
  std::function<core::Result<std::int64_t>(HistoryManager&, const PersistenceJob&, const std::string& audio_path)>
      add_history;

  static PersistenceStages direct();
};

// What the worker and the recovery record use of the process.
struct PersistenceEnvironment {
  std::shared_ptr<util::Clock> clock;      // the recovery record's time
  std::shared_ptr<util::Sleeper> sleeper;  // the waits between attempts
  std::function<core::Result<std::filesystem::path>()> app_data_dir;
  PersistenceStages stages = PersistenceStages::direct();
  std::chrono::milliseconds ack_timeout{5000};  // flush and shutdown acknowledgements

  static std::shared_ptr<const PersistenceEnvironment> system();
};

// The worker's thread and the text of an error that ended its body abnormally.
struct PersistenceWorkerThread {
  std::thread thread;
  std::shared_ptr<std::optional<std::string>> failure;
};

namespace coordinator_persistence {

inline constexpr std::string_view kLogTarget = "corva::core::coordinator_persistence";
inline constexpr int kMaxAttempts = 3;
inline constexpr std::chrono::milliseconds kRetryBaseDelay{120};
inline constexpr std::string_view kRecoveryFileName = "persistence_recovery.jsonl";

std::pair<PersistenceSender, PersistenceWorkerThread> spawn_persistence_worker(
    std::shared_ptr<const PersistenceEnvironment> env);

void persistence_worker_loop(util::Receiver<PersistenceCommand> receiver, const PersistenceEnvironment& env);

// The job is consumed either way.
[[nodiscard]] core::Result<> enqueue_persistence_job(const std::optional<PersistenceSender>& sender,
                                                     PersistenceJob job);

void flush_persistence_queue(const std::optional<PersistenceSender>& sender, std::string_view reason,
                             const PersistenceEnvironment& env);

// Takes both out (leaving them empty): flushes, stops the worker and joins it.
void shutdown_persistence_worker(std::optional<PersistenceSender>& sender,
                                 std::optional<PersistenceWorkerThread>& worker, const PersistenceEnvironment& env);

void write_recovery_record(const PersistenceEnvironment& env, const PersistenceJob& job, std::string_view reason);

// The recovery line for a job, without its line feed.
std::string recovery_record_line(const PersistenceJob& job, std::string_view reason,
                                 std::chrono::system_clock::time_point now);

}  // namespace coordinator_persistence
}  // namespace corva::delivery
