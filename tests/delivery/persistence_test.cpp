/*
 * Drives the persistence queue through its own functions, with real failsafe slots, audio archive
 * and history database in a temp folder. A test normally calls spawn to start the worker and store
 * to queue a job and wait for it, then checks files, rows, log lines and UI states. The stages run
 * through faulty_stages, which shares a StageFaults object with the test to count calls and inject
 * errors. Time comes from a manual clock that the fake sleeper moves forward, so retry delays are
 * exact and cost no waiting. Jobs that cannot be stored end up in persistence_recovery.jsonl, and
 * several tests write that file directly to pin its exact format.
 */
#include "delivery/persistence.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/event_bus.hpp"
#include "delivery_sim_fixture.hpp"
#include "support/file_size_limit.hpp"
#include "util/log.hpp"
#include "support/read_file.hpp"

namespace corva::delivery {
namespace {

using namespace std::chrono_literals;
using namespace coordinator_persistence;
using testing::TempDir;
using testing::UiStateRecorder;

constexpr std::string_view kTarget = "corva::core::coordinator_persistence";

// Wraps the direct stages: counts every call and fails the next N calls of a stage.
struct StageFaults {
  std::mutex mutex;
  int failsafe_calls = 0, archive_calls = 0, history_calls = 0;
  // 0 lets calls through, a positive number counts down, and a negative one fails every call: with
  // 2, the first two calls fail and the third succeeds.
  int failsafe_failures = 0, archive_failures = 0, history_failures = 0;
  // Read without the mutex, so set it before spawn() and leave it alone while a worker runs.
  // reset() does not clear it.
  std::function<void()> before_history;  // runs on the worker before each history call

  void reset() {
    std::lock_guard lock(mutex);
    failsafe_calls = archive_calls = history_calls = 0;
    failsafe_failures = archive_failures = history_failures = 0;
  }

  // Returns true when the stage should fail. Both references point into this object and are
  // changed under its lock; failed calls are counted too.
  bool take(int& calls, int& failures) {
    std::lock_guard lock(mutex);
    ++calls;
    if (failures == 0) return false;
    if (failures > 0) --failures;
    return true;
  }
};

// The lambdas own a share of the faults and a copy of the direct stages, so they stay valid on the
// worker thread. Their order must match the members of PersistenceStages.
PersistenceStages faulty_stages(std::shared_ptr<StageFaults> faults) {
  PersistenceStages direct = PersistenceStages::direct();
  return PersistenceStages{
      [faults, direct](const engine::FailsafeManager& m, const engine::AudioData& a) -> core::Result<> {
        // An injected error returns before the direct stage runs, so a failed attempt leaves
        // nothing on disk that the tests would count.
        if (faults->take(faults->failsafe_calls, faults->failsafe_failures)) {
          return std::unexpected(core::CorvaError::Database("slot locked"));
        }
        return direct.save_failsafe(m, a);
      },
      [faults, direct](const engine::AudioStorageManager& m,
                       const engine::AudioData& a) -> core::Result<std::filesystem::path> {
        if (faults->take(faults->archive_calls, faults->archive_failures)) {
          return std::unexpected(core::CorvaError::AudioEncoding("disk full"));
        }
        return direct.save_archive(m, a);
      },
      [faults, direct](HistoryManager& h, const PersistenceJob& j,
                       const std::string& path) -> core::Result<std::int64_t> {
        // Runs outside the mutex, so a hook that blocks does not also block a test using the
        // counters.
        if (faults->before_history) faults->before_history();
        if (faults->take(faults->history_calls, faults->history_failures)) {
          return std::unexpected(core::CorvaError::Database("database is locked"));
        }
        return direct.add_history(h, j, path);
      },
  };
}

// The extension includes its dot. A folder that does not exist counts as empty, and subfolders are
// searched too.
std::size_t count_files(const std::filesystem::path& dir, std::string_view extension) {
  if (!std::filesystem::exists(dir)) return 0;
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) ++count;
  }
  return count;
}

// getline also returns a last line that lacks its line feed, so a line count does not prove that
// the file ends cleanly.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using corva::testing::read_file;

class PersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The completion messages are logged at Debug and would not reach the sink at the Info level
    // that TearDown restores.
    util::log::set_max_level(util::log::Level::Debug);
    auto environment = std::make_shared<PersistenceEnvironment>();
    environment->clock = clock;
    environment->sleeper = sleeper;
    environment->app_data_dir = [dir = temp.path()]() -> core::Result<std::filesystem::path> { return dir; };
    environment->stages = faulty_stages(faults);
    // The environment is const from here on. A test that needs other settings copies it, changes
    // the copy and assigns it to env before spawn().
    env = environment;
    failsafe = std::make_shared<engine::FailsafeManager>(
        *engine::FailsafeManager::create(temp.path() / "failsafe", 3, *clock));
    storage = std::make_shared<engine::AudioStorageManager>(
        *engine::AudioStorageManager::create(temp.path() / "audio", *clock));
    auto created = HistoryManager::new_with_event_bus(temp.path() / "history.db", bus, clock);
    ASSERT_TRUE(created.has_value());
    history = std::move(*created);
  }
  void TearDown() override {
    // Joins the worker while the members it uses still exist. It does nothing if the test has
    // already shut down.
    shutdown();
    util::log::set_max_level(util::log::Level::Info);
  }

  void spawn() {
    auto [s, w] = spawn_persistence_worker(env);
    sender.emplace(std::move(s));
    worker.emplace(std::move(w));
  }
  void shutdown() { shutdown_persistence_worker(sender, worker, *env); }

  // Without samples there is no audio to keep, so the failsafe and archive stages leave nothing
  // behind and the row gets an empty audio path.
  PersistenceJob job(bool with_samples = true) {
    PersistenceJob j;
    j.text = "Hello world.";
    if (with_samples) j.audio_samples = std::vector<float>(16000, 0.1f);
    j.language = "en";
    j.window_title = "Unknown";
    j.process_name = "Unknown";
    j.duration_ms = 1000;
    j.failsafe_manager = failsafe;
    j.audio_storage = storage;
    j.history_manager = history;
    return j;
  }
  // Queues the job and waits until the worker has handled it.
  void store(PersistenceJob j) {
    ASSERT_TRUE(enqueue_persistence_job(sender, std::move(j)).has_value());
    // The flush is queued behind the job, so its answer means the job is finished, whether it was
    // stored or given up.
    flush_persistence_queue(sender, "test", *env);
  }
  std::vector<TranscriptionRecord> rows() { return *history->get_recent(100, 0); }
  std::filesystem::path recovery_file() const { return temp.path() / "persistence_recovery.jsonl"; }

  // Declared first so that it is destroyed last, after the history and the managers have let go of
  // the files in it.
  TempDir temp;
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  // Takes its clock from the member above, so the two must stay in this order.
  std::shared_ptr<util::FakeSleeper> sleeper = std::make_shared<util::FakeSleeper>(*clock);
  std::shared_ptr<StageFaults> faults = std::make_shared<StageFaults>();
  std::shared_ptr<core::EventBus> bus = std::make_shared<core::EventBus>();
  std::shared_ptr<const PersistenceEnvironment> env;
  std::shared_ptr<engine::FailsafeManager> failsafe;
  std::shared_ptr<engine::AudioStorageManager> storage;
  std::optional<HistoryManager> history;
  std::optional<PersistenceSender> sender;
  std::optional<PersistenceWorkerThread> worker;
  UiStateRecorder ui;
  util::log::CaptureSink sink;
};

TEST_F(PersistenceTest, StoresSlotArchiveAndRowOnce) {
  spawn();
  store(job());
  EXPECT_EQ(failsafe->get_count(), 1u);
  EXPECT_EQ(count_files(temp.path() / "audio", ".json"), 1u);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text, "Hello world.");
  EXPECT_TRUE(std::filesystem::exists(stored[0].audio_file_path));
  EXPECT_EQ(stored[0].window_title, "Unknown");
  EXPECT_EQ(ui.states(), std::vector<std::string>{"history-updated"});
  EXPECT_TRUE(
      sink.contains(util::log::Level::Debug, kTarget, "Persistence queue: completed in attempt 1 (duration_ms=1000)"));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget, "Persistence queue flush completed, reason=test"));
}

TEST_F(PersistenceTest, MissingSamplesOrArchiveLeaveTheAudioPathEmpty) {
  spawn();
  store(job(false));
  PersistenceJob without_archive = job();
  // The samples stay in the job, so the failsafe slot is still written; that accounts for the
  // count of 1 below.
  without_archive.audio_storage.reset();
  store(std::move(without_archive));
  auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].audio_file_path, "");
  EXPECT_EQ(stored[1].audio_file_path, "");
  EXPECT_EQ(failsafe->get_count(), 1u);  // only the job with samples
  EXPECT_EQ(count_files(temp.path() / "audio", ".json"), 0u);
}

// Each stage runs at most once per job: a retry repeats only the stage that failed (and the
// stages after it), so a failing database does not fill the failsafe ring with one dictation.
TEST_F(PersistenceTest, RetriesRepeatOnlyTheFailedStage) {
  struct Case {
    std::string name;
    int StageFaults::*failures;
    int failsafe_calls, archive_calls, history_calls;
    std::string message;
  };
  // Two failures stop attempts 1 and 2 at the chosen stage, and attempt 3 passes it: three calls
  // there, one for the others. With a failing archive, history is first reached in attempt 3,
  // hence 1, 3, 1.
  const Case cases[] = {
      {"history", &StageFaults::history_failures, 1, 1, 3, "history save failed: Database error: database is locked"},
      {"archive", &StageFaults::archive_failures, 1, 3, 1,
       "audio storage save failed: Audio encoding error: disk full"},
      {"failsafe", &StageFaults::failsafe_failures, 3, 1, 1, "failsafe save failed: Database error: slot locked"},
  };
  spawn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults->reset();
    // shared_ptr has no ->* operator, hence get(). The worker is idle between two store() calls,
    // so the counters can be touched here without the mutex.
    faults.get()->*c.failures = 2;
    sink.clear();
    ui.clear();
    // The sleeper keeps its list across the cases, so each one looks at its own two entries,
    // starting at index 0, 2 and 4.
    const auto slept_before = sleeper->sleeps().size();
    store(job());
    EXPECT_EQ(faults->failsafe_calls, c.failsafe_calls);
    EXPECT_EQ(faults->archive_calls, c.archive_calls);
    EXPECT_EQ(faults->history_calls, c.history_calls);
    EXPECT_TRUE(sink.contains(util::log::Level::Warn, kTarget, "Persistence queue attempt 1/3 failed: " + c.message));
    EXPECT_TRUE(sink.contains(util::log::Level::Warn, kTarget, "Persistence queue attempt 2/3 failed: " + c.message));
    EXPECT_TRUE(sink.contains(util::log::Level::Debug, kTarget,
                              "Persistence queue: completed in attempt 3 (duration_ms=1000)"));
    EXPECT_EQ(ui.states(), std::vector<std::string>{"history-updated"});
    auto sleeps = sleeper->sleeps();
    ASSERT_EQ(sleeps.size(), slept_before + 2);
    // The delay doubles from the first retry to the second; nothing is slept after the last
    // attempt.
    EXPECT_EQ(sleeps[slept_before], 120ms);
    EXPECT_EQ(sleeps[slept_before + 1], 240ms);
  }
  // One row, slot and archive entry for each of the three cases, although each needed three
  // attempts.
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(failsafe->get_count(), 3u);
  EXPECT_EQ(count_files(temp.path() / "audio", ".json"), 3u);  // one archive file per dictation
  EXPECT_FALSE(std::filesystem::exists(recovery_file()));
}

TEST_F(PersistenceTest, ExhaustedRetriesWriteOneRecoveryLine) {
  // Negative, so no attempt gets through.
  faults->history_failures = -1;
  spawn();
  store(job());
  EXPECT_EQ(faults->history_calls, 3);
  EXPECT_EQ(faults->failsafe_calls, 1);
  EXPECT_EQ(sleeper->sleeps(), (std::vector<std::chrono::nanoseconds>{120ms, 240ms}));
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kTarget,
                            "Persistence queue exhausted retries (duration_ms=1000): history save failed: Database "
                            "error: database is locked"));
  // No row was added, so the UI must not be told that the history changed.
  EXPECT_TRUE(ui.states().empty());
  auto lines = read_lines(recovery_file());
  ASSERT_EQ(lines.size(), 1u);
  // Keys are in alphabetical order and an absent value is null. The audio is represented by its
  // sample count alone. The .360 in the time is the two faked delays, 120 ms + 240 ms, added to a
  // clock that began on a whole second.
  EXPECT_EQ(lines[0],
            R"({"audio_samples_count":16000,"browser_url":null,"duration_ms":1000,"language":"en",)"
            R"("process_name":"Unknown","reason":"history save failed: Database error: database is locked",)"
            R"("recorded_at_utc":"2023-11-14T22:13:20.360+00:00","text":"Hello world.","window_title":"Unknown"})");
  EXPECT_TRUE(sink.contains(util::log::Level::Warn, kTarget,
                            "Persistence queue recovery record saved to " + recovery_file().string()));
}

TEST_F(PersistenceTest, JobWithoutHistoryManagerEndsInTheRecoveryRecord) {
  spawn();
  PersistenceJob j = job();
  j.history_manager.reset();
  store(std::move(j));
  // A missing manager is retried like a failing database, and the audio stages before it still
  // run, once each.
  EXPECT_EQ(faults->failsafe_calls, 1);
  EXPECT_EQ(faults->archive_calls, 1);
  EXPECT_TRUE(sink.contains(util::log::Level::Warn, kTarget,
                            "Persistence queue attempt 3/3 failed: history manager unavailable"));
  auto lines = read_lines(recovery_file());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("reason":"history manager unavailable")"), std::string::npos);
}

TEST_F(PersistenceTest, RecoveryLineBytes) {
  PersistenceJob j;
  // Covers the escaping cases: quote, backslash, whitespace escapes, a control byte, a valid
  // two-byte character and the byte 0xff, which is not valid UTF-8 and must become the replacement
  // character instead of making the write fail.
  j.text = std::string("say \"hi\"\\ \n\t\x01 \xc3\xa9 \xff end");
  j.language = "auto";
  j.duration_ms = 0;
  write_recovery_record(*env, j, "enqueue failed: Platform error: Persistence queue unavailable: sender missing");
  // Gives a fraction finer than a millisecond. The time is written with no digits on a whole
  // second, three for 360 ms as in the retry test, and six here: .001500.
  clock->advance(1500us);
  j.window_title = "Editor";
  j.process_name = "code";
  j.browser_url = "https://example.com/?q=\"x\"";
  write_recovery_record(*env, j, "second");
  const std::string expected =
      R"({"audio_samples_count":0,"browser_url":null,"duration_ms":0,"language":"auto","process_name":null,)"
      R"("reason":"enqueue failed: Platform error: Persistence queue unavailable: sender missing",)"
      R"("recorded_at_utc":"2023-11-14T22:13:20+00:00","text":"say \"hi\"\\ \n\t\u0001 )"
      "\xc3\xa9 \xef\xbf\xbd end"
      R"(","window_title":null})"
      "\n"
      R"({"audio_samples_count":0,"browser_url":"https://example.com/?q=\"x\"","duration_ms":0,"language":"auto",)"
      R"("process_name":"code","reason":"second","recorded_at_utc":"2023-11-14T22:13:20.001500+00:00",)"
      R"("text":"say \"hi\"\\ \n\t\u0001 )"
      "\xc3\xa9 \xef\xbf\xbd end"
      R"(","window_title":"Editor"})"
      "\n";
  EXPECT_EQ(read_file(recovery_file()), expected);
}

// parse and at both throw, so a broken line or a missing reason fails the test.
std::string reason_of(const std::string& line) { return nlohmann::json::parse(line).at("reason").get<std::string>(); }

// A full disk cuts a write short: the partial line is taken back, so the next record stands whole.
TEST_F(PersistenceTest, RecoveryWriteCutShortLeavesNoPartialLine) {
  write_recovery_record(*env, job(false), "first");
  // The limit below leaves room for 10 more bytes, less than a record needs, so the second write
  // starts but cannot finish. The inner block lifts the limit before the third.
  const auto size = std::filesystem::file_size(recovery_file());
  {
    ::corva::testing::FileSizeLimit limit(size + 10);
    write_recovery_record(*env, job(false), "second");
  }
  EXPECT_TRUE(sink.contains_text("Persistence queue recovery: failed writing " + recovery_file().string() + ": "));
  // The same size as before shows that the file was cut back to the end of the first record, no
  // further.
  EXPECT_EQ(std::filesystem::file_size(recovery_file()), size);
  write_recovery_record(*env, job(false), "third");
  auto lines = read_lines(recovery_file());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(reason_of(lines[0]), "first");
  EXPECT_EQ(reason_of(lines[1]), "third");
}

// A file that ends inside a line (its writer cut off) gets a line feed before the next record.
TEST_F(PersistenceTest, RecoveryRecordStartsOnANewLine) {
  const std::string cut_off = R"({"audio_samples_count":0,"brow)";
  std::ofstream(recovery_file(), std::ios::binary) << cut_off;
  write_recovery_record(*env, job(false), "after the crash");
  write_recovery_record(*env, job(false), "next");
  auto lines = read_lines(recovery_file());
  // The broken line is kept as it was, and the second call adds no blank line because the record
  // before it already ended in a line feed.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], cut_off);
  EXPECT_EQ(reason_of(lines[1]), "after the crash");
  EXPECT_EQ(reason_of(lines[2]), "next");
  EXPECT_TRUE(read_file(recovery_file()).ends_with("}\n"));
}

TEST_F(PersistenceTest, RecoveryRecordFailuresAreLogged) {
  // Opening a folder for writing fails for every user, whereas removed permissions would not stop
  // root.
  std::filesystem::create_directory(recovery_file());  // a folder where the file should be
  write_recovery_record(*env, job(false), "reason");
  EXPECT_TRUE(sink.contains_text("Persistence queue recovery: failed opening " + recovery_file().string() + ": "));

  // Copies the working environment and replaces just the folder lookup, so the error can come from
  // nowhere else.
  auto no_folder = std::make_shared<PersistenceEnvironment>(*env);
  no_folder->app_data_dir = []() -> core::Result<std::filesystem::path> {
    return std::unexpected(core::CorvaError::FileSystem("no home"));
  };
  write_recovery_record(*no_folder, job(false), "reason");
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kTarget,
                            "Persistence queue recovery: failed to resolve app data dir: File system error: no home"));
}

TEST_F(PersistenceTest, FlushBehindALongJobTimesOutAndTheJobStillCompletes) {
  auto slow = std::make_shared<PersistenceEnvironment>(*env);
  // Can be this short without making the test unreliable: the job cannot finish before release, so
  // the flush is bound to time out.
  slow->ack_timeout = 20ms;
  env = slow;
  std::promise<void> release;
  // A std::function must be copyable, which a lambda holding a plain future is not; copies of a
  // shared_future wait on the same state.
  std::shared_future<void> released = release.get_future().share();
  faults->before_history = [released] { released.wait(); };
  spawn();
  ASSERT_TRUE(enqueue_persistence_job(sender, job()).has_value());
  flush_persistence_queue(sender, "event_bus_disconnected", *env);
  EXPECT_TRUE(sink.contains(util::log::Level::Warn, kTarget,
                            "Persistence queue flush timed out, reason=event_bus_disconnected error=timed out waiting "
                            "on channel"));
  // The hook stays: the worker may still be reading it, and once released it no longer waits.
  release.set_value();
  // Must follow the release, because the join waits for a worker that would otherwise still sit in
  // the hook.
  shutdown();
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(PersistenceTest, ShutdownStoresQueuedJobsBeforeTheJoinReturns) {
  spawn();
  // Nothing flushes in between, so storing all three is up to the shutdown.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(enqueue_persistence_job(sender, job()).has_value());
  shutdown();
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_FALSE(sender.has_value());
  EXPECT_FALSE(worker.has_value());
  EXPECT_TRUE(
      sink.contains(util::log::Level::Info, kTarget, "Persistence queue flush completed, reason=coordinator_shutdown"));
  EXPECT_TRUE(sink.contains(util::log::Level::Info, kTarget, "Persistence queue worker stopped"));

  // Shutdown emptied the optional, so the error names a missing sender, not a closed channel as in
  // QueueWithoutWorker.
  auto late = enqueue_persistence_job(sender, job());
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().display(), "Platform error: Persistence queue unavailable: sender missing");
  sink.clear();
  // Without a sender and a worker, both calls do nothing and log nothing, which lets TearDown shut
  // down a second time.
  flush_persistence_queue(sender, "again", *env);
  shutdown();
  EXPECT_TRUE(sink.records().empty());
}

TEST_F(PersistenceTest, QueueWithoutWorker) {
  // The receiver is moved into a block that ends at once, which closes the channel while its
  // sender lives on.
  auto [orphan, receiver] = util::channel<PersistenceCommand>();
  { auto dropped = std::move(receiver); }
  // The optional holds a sender, so the enqueue gets past the missing-sender check and fails at
  // the send itself.
  std::optional<PersistenceSender> gone(std::move(orphan));
  auto sent = enqueue_persistence_job(gone, job());
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().display(), "Platform error: Failed to enqueue persistence job: sending on a closed channel");
  flush_persistence_queue(gone, "event_bus_disconnected", *env);
  EXPECT_TRUE(sink.contains(util::log::Level::Warn, kTarget,
                            "Persistence queue flush skipped (worker unavailable), reason=event_bus_disconnected"));
}

TEST_F(PersistenceTest, AbnormalWorkerEndIsReportedAtTheJoin) {
  // Throws where a stage would return an error, so the worker ends instead of retrying, and the
  // message surfaces when shutdown joins it.
  faults->before_history = [] { throw std::runtime_error("boom"); };
  spawn();
  ASSERT_TRUE(enqueue_persistence_job(sender, job()).has_value());
  shutdown();
  EXPECT_TRUE(sink.contains(util::log::Level::Error, kTarget, "Failed to join persistence worker thread: \"boom\""));
}

}  // namespace
}  // namespace corva::delivery
