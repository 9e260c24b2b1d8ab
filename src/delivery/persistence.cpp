/*
 * Stores finished dictations on a worker thread, so the thread that enqueues them does not wait
 * for disk or database. Jobs, flushes and the shutdown share one queue and are handled one at a
 * time, so an acknowledgement means the jobs ahead of it were stored or given up. A failing job is
 * retried with growing pauses, then handed to the recovery record. Spawn the worker first, enqueue
 * and flush through its sender, and shut down last.
 */
#include "delivery/persistence.hpp"

#include "core/data_folder.hpp"
#include "core/ui_callback.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"
#include "util/utf8.hpp"

namespace corva::delivery {
namespace coordinator_persistence {
namespace {

constexpr std::uint32_t kJobSampleRate = 16000;

// What a job has stored so far: each stage runs at most once per job, so a retry repeats only
// the stage that failed and those after it.
struct JobProgress {
  // Set only after a successful save; a job without samples or a failsafe manager leaves it false.
  bool failsafe_saved = false;
  // Kept across attempts because the history row needs the path even when an earlier attempt wrote
  // the archive.
  std::optional<std::string> archive_path;
};

// The job must have samples; attempt_job checks this before calling.
engine::AudioData audio_of(const PersistenceJob& job) {
  return engine::AudioData{*job.audio_samples, job.duration_ms, kJobSampleRate};
}

// One attempt: the row's id, or the message of the stage that failed.
std::expected<std::int64_t, std::string> attempt_job(PersistenceJob& job, JobProgress& progress,
                                                     const PersistenceStages& stages) {
  // If the archive fails in attempt 1, attempt 2 skips the failsafe and starts at the archive; if
  // the row then fails, attempt 3 only adds the row. A job without samples goes straight to the
  // row.
  if (job.audio_samples) {
    const bool failsafe_due = job.failsafe_manager && !progress.failsafe_saved;
    const bool archive_due = job.audio_storage && !progress.archive_path;
    if (failsafe_due || archive_due) {
      const engine::AudioData audio = audio_of(job);
      if (failsafe_due) {
        if (auto saved = stages.save_failsafe(*job.failsafe_manager, audio); !saved) {
          return std::unexpected("failsafe save failed: " + saved.error().display());
        }
        progress.failsafe_saved = true;
      }
      if (archive_due) {
        auto path = stages.save_archive(*job.audio_storage, audio);
        if (!path) return std::unexpected("audio storage save failed: " + path.error().display());
        progress.archive_path = util::lossy_text(*path);
      }
    }
  }
  // Checked after the audio stages, so the audio is still saved without a history manager.
  // Retrying cannot supply one, so such a job uses up its attempts and ends in the recovery
  // record.
  if (!job.history_manager) return std::unexpected(std::string("history manager unavailable"));
  // An empty path means the job had no samples or no archive storage; a failed archive save has
  // already returned above.
  auto id = stages.add_history(*job.history_manager, job, progress.archive_path.value_or(""));
  if (!id) return std::unexpected("history save failed: " + id.error().display());
  return *id;
}

// Blocks the worker until the job is stored or given up, so later commands wait through its
// retries as well.
void store_job(PersistenceJob job, const PersistenceEnvironment& env) {
  JobProgress progress;
  std::string message;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    auto stored = attempt_job(job, progress, env.stages);
    if (stored) {
      util::log::info(kLogTarget, "Persistence queue: transcription saved to history with ID: {}", *stored);
      core::ui_callback::notify_ui_state("history-updated");
      util::log::debug(kLogTarget, "Persistence queue: completed in attempt {} (duration_ms={})", attempt,
                       job.duration_ms);
      return;
    }
    message = std::move(stored.error());
    util::log::warn(kLogTarget, "Persistence queue attempt {}/{} failed: {}", attempt, kMaxAttempts, message);
    // Pauses 120 ms after the first failure and 240 ms after the second; the third goes straight
    // to the recovery record, which gets the last attempt's message.
    if (attempt < kMaxAttempts) env.sleeper->sleep_for(kRetryBaseDelay * attempt);
  }
  util::log::error(kLogTarget, "Persistence queue exhausted retries (duration_ms={}): {}", job.duration_ms, message);
  write_recovery_record(env, job, message);
}

// The send result is ignored because the waiting side may have timed out and dropped its receiver.
void acknowledge(const AckSender& ack) { (void)ack.send(PersistenceAck{}); }

// Waits for one acknowledgement; the error is the wait error's text.
std::expected<void, std::string_view> await_ack(util::Receiver<PersistenceAck>& receiver,
                                                std::chrono::milliseconds timeout) {
  auto received = receiver.recv_timeout(timeout);
  if (!received) return std::unexpected(util::display(received.error()));
  return {};
}

}  // namespace

// Ends on a shutdown command or when receiving fails, as it does once the queue is closed. The
// command's factory functions fill the optional that matches its kind, which the dereferences
// below rely on.
void persistence_worker_loop(util::Receiver<PersistenceCommand> receiver, const PersistenceEnvironment& env) {
  util::log::info(kLogTarget, "Persistence queue worker started");
  for (;;) {
    auto command = receiver.recv();
    if (!command) break;
    switch (command->kind) {
      case PersistenceCommand::Kind::Job: store_job(std::move(*command->job), env); continue;
      case PersistenceCommand::Kind::Flush: acknowledge(*command->ack); continue;
      case PersistenceCommand::Kind::Shutdown: acknowledge(*command->ack); break;
    }
    // Reached only after a shutdown: the break inside the switch leaves just the switch, while the
    // other cases continue the loop.
    break;
  }
  util::log::info(kLogTarget, "Persistence queue worker stopped");
}

// The thread holds its own share of the environment, so the caller may drop its copy. Exceptions
// are caught because one escaping a std::thread body would terminate the process. The text goes
// into a slot shared with the returned handle, to be read only after the join, which makes a lock
// unnecessary.
std::pair<PersistenceSender, PersistenceWorkerThread> spawn_persistence_worker(
    std::shared_ptr<const PersistenceEnvironment> env) {
  auto [sender, receiver] = util::channel<PersistenceCommand>();
  auto failure = std::make_shared<std::optional<std::string>>();
  std::thread thread([receiver = std::move(receiver), env = std::move(env), failure]() mutable {
    try {
      persistence_worker_loop(std::move(receiver), *env);
    } catch (const std::exception& e) {
      *failure = e.what();
    } catch (...) {
      *failure = "unknown error";
    }
  });
  return {std::move(sender), PersistenceWorkerThread{std::move(thread), std::move(failure)}};
}

// Success means queued, not stored; later storage failures show up only in the log and the
// recovery record.
core::Result<> enqueue_persistence_job(const std::optional<PersistenceSender>& sender, PersistenceJob job) {
  if (!sender) return std::unexpected(core::CorvaError::platform("Persistence queue unavailable: sender missing"));
  if (auto sent = sender->send(PersistenceCommand::Job(std::move(job))); !sent) {
    return std::unexpected(
        core::CorvaError::platform(fmt::format("Failed to enqueue persistence job: {}", util::SEND_ERROR_TEXT)));
  }
  return {};
}

// Blocks the caller for up to ack_timeout, 5000 ms by default. A timeout cancels nothing: the
// worker still works through its queue. Calling this on the worker thread would wait for itself
// until the timeout.
void flush_persistence_queue(const std::optional<PersistenceSender>& sender, std::string_view reason,
                             const PersistenceEnvironment& env) {
  if (!sender) return;
  auto [ack, ack_receiver] = util::channel<PersistenceAck>();
  if (!sender->send(PersistenceCommand::Flush(std::move(ack)))) {
    util::log::warn(kLogTarget, "Persistence queue flush skipped (worker unavailable), reason={}", reason);
    return;
  }
  if (auto acked = await_ack(ack_receiver, env.ack_timeout); acked) {
    util::log::info(kLogTarget, "Persistence queue flush completed, reason={}", reason);
  } else {
    util::log::warn(kLogTarget, "Persistence queue flush timed out, reason={} error={}", reason, acked.error());
  }
}

// The flush and the shutdown may each wait for ack_timeout, but the join has no limit, so the call
// can last until the pending jobs are done. A second call finds both arguments empty and does
// nothing.
void shutdown_persistence_worker(std::optional<PersistenceSender>& sender,
                                 std::optional<PersistenceWorkerThread>& worker, const PersistenceEnvironment& env) {
  flush_persistence_queue(sender, "coordinator_shutdown", env);
  if (std::optional<PersistenceSender> taken = std::exchange(sender, std::nullopt)) {
    auto [ack, ack_receiver] = util::channel<PersistenceAck>();
    // The wait's result does not matter here, since the join below waits for the real end of the
    // thread.
    if (taken->send(PersistenceCommand::Shutdown(std::move(ack)))) {
      (void)await_ack(ack_receiver, env.ack_timeout);
    }
  }  // the last sender is dropped here, which closes the queue
  // Must follow the block above: a worker still waiting for a command on an open queue would never
  // end, and the join would hang.
  if (std::optional<PersistenceWorkerThread> taken = std::exchange(worker, std::nullopt)) {
    if (taken->thread.joinable()) taken->thread.join();
    if (*taken->failure) {
      util::log::error(kLogTarget, "Failed to join persistence worker thread: {}", util::debug_str(**taken->failure));
    }
  }
}

}  // namespace coordinator_persistence

// The lambdas capture nothing; each call gets its manager from the job. The archive path is passed
// separately because it belongs to the job's progress, not to the job.
PersistenceStages PersistenceStages::direct() {
  return PersistenceStages{
      [](const engine::FailsafeManager& failsafe, const engine::AudioData& audio) {
        return failsafe.save_recording(audio);
      },
      [](const engine::AudioStorageManager& storage, const engine::AudioData& audio) {
        return storage.save_audio(audio);
      },
      [](HistoryManager& history, const PersistenceJob& job, const std::string& audio_path) {
        return history.add_record_with_context(job.text, audio_path, job.duration_ms, job.language, job.window_title,
                                               job.process_name, job.browser_url);
      },
  };
}

// Stages and ack_timeout keep their defaults. The folder is looked up when a recovery record is
// written, not here, so a failed lookup does not prevent the worker from starting.
std::shared_ptr<const PersistenceEnvironment> PersistenceEnvironment::system() {
  auto env = std::make_shared<PersistenceEnvironment>();
  env->clock = std::make_shared<util::SystemClock>();
  env->sleeper = std::make_shared<util::ThreadSleeper>();
  env->app_data_dir = [] { return core::get_app_data_dir(); };
  return env;
}

}  // namespace corva::delivery
