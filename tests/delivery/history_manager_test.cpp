/*
 * Runs the transcription history store against a real SQLite file in a temporary folder, covering
 * inserts, listing, retention, clearing, bus events, the JSON form and failures to open. Tests
 * write through the store and then often change the file through a second connection, to set up
 * old or malformed timestamps, saved rows, a trigger or a schema version. Retention is measured
 * against a manual clock shared with the store, so a test can let a week pass at once. Inserted
 * rows are stamped by SQLite's clock instead, which is why tests that depend on age or order
 * overwrite the timestamps.
 */
#include "delivery/history_manager.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/settings.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"
#include "util/rfc3339.hpp"

namespace corva::delivery {
namespace {

using util::sqlite::Connection;

constexpr auto kDay = std::chrono::seconds(86400);

class HistoryManagerTest : public ::testing::Test {
 protected:
  // Two folder levels that do not exist at first, so opening the store has to create them. A test
  // that opens the file with raw() before any store must create them itself.
  std::filesystem::path db_path() const { return folder_.path() / "nested" / "data" / "history.db"; }

  HistoryManager open_store(std::shared_ptr<const core::EventBus> bus = nullptr) {
    auto store = HistoryManager::new_with_event_bus(db_path(), std::move(bus), clock_);
    EXPECT_TRUE(store) << store.error().display();
    return std::move(*store);
  }

  // Only text and process name vary; the other columns get fixed values. A failed insert is
  // recorded as a test failure and gives -1, so the test runs on.
  std::int64_t add(HistoryManager& store, std::string text, std::optional<std::string> process = std::nullopt) {
    auto id = store.add_record_with_context(std::move(text), "/audio/a.opus", 1500, "en", "Window", std::move(process),
                                            std::nullopt);
    EXPECT_TRUE(id) << id.error().display();
    return id.value_or(-1);
  }

  // A second connection that edits rows behind the store, as another program would.
  Connection raw() {
    auto db = Connection::open(db_path());
    EXPECT_TRUE(db);
    return std::move(*db);
  }
  // Stores the text exactly as given, which lets tests plant timestamps the store cannot read. The
  // connection is local and closes on return, so it is out of the way before the store is used
  // again.
  void set_timestamp(std::int64_t id, std::string_view timestamp) {
    Connection db = raw();
    auto update = db.prepare("UPDATE transcriptions SET timestamp = ?1 WHERE id = ?2");
    ASSERT_TRUE(update);
    ASSERT_TRUE(update->bind(1, timestamp));
    ASSERT_TRUE(update->bind(2, id));
    ASSERT_TRUE(update->run());
  }
  // The default limit of 100 exceeds the rows any test here adds, so a plain call lists the whole
  // table in the store's order. A failed listing is recorded and gives an empty list.
  std::vector<std::int64_t> listed_ids(HistoryManager& store, std::uint64_t limit = 100, std::uint64_t offset = 0) {
    auto records = store.get_recent(limit, offset);
    EXPECT_TRUE(records) << records.error().display();
    std::vector<std::int64_t> ids;
    for (const auto& record : records.value_or(std::vector<TranscriptionRecord>{})) ids.push_back(record.id);
    return ids;
  }
  // Whole seconds only, because a timestamp with a fraction makes the listing fail.
  std::string cutoff_offset_text(std::chrono::seconds before_now) const {
    return util::format_naive_utc(std::chrono::floor<std::chrono::seconds>(clock_->now()) - before_now);
  }

  corva::testing::TempDir folder_;
  // Now, to the second, so that rows written by SQLite's own clock lie on the same day.
  std::shared_ptr<util::ManualClock> clock_ =
      std::make_shared<util::ManualClock>(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
};

TEST_F(HistoryManagerTest, InsertWithContextAndReadBack) {
  HistoryManager store = open_store();
  // The dash outside ASCII and the quotes in the address must come back unchanged; a statement
  // built by pasting the values in would break on those quotes.
  auto id = store.add_record_with_context("hello world", "/audio/1.opus", 2500, std::nullopt, "Editor — notes",
                                          "TextEdit", "https://example.com/?q='x'");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1);
  auto records = store.get_recent(50, 0);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  const TranscriptionRecord& record = records->front();
  EXPECT_EQ(record.id, 1);
  EXPECT_EQ(record.text, "hello world");
  EXPECT_EQ(record.audio_file_path, "/audio/1.opus");
  EXPECT_EQ(record.duration_ms, 2500u);
  EXPECT_EQ(record.language, std::nullopt);
  EXPECT_FALSE(record.saved);
  EXPECT_EQ(record.window_title, "Editor — notes");
  EXPECT_EQ(record.process_name, "TextEdit");
  EXPECT_EQ(record.browser_url, "https://example.com/?q='x'");
  // The row was stamped by SQLite's clock and is compared with a later reading of the system
  // clock, so the two minutes allow for a slow machine.
  EXPECT_LE(
      std::chrono::abs(record.timestamp - std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())),
      std::chrono::seconds(120));
}

TEST_F(HistoryManagerTest, ListsNewestFirstThenHigherIdAndPages) {
  HistoryManager store = open_store();
  for (int i = 1; i <= 5; ++i) add(store, "row " + std::to_string(i));
  set_timestamp(1, "2030-01-01 00:00:00");                                     // newest by time despite the lowest id
  set_timestamp(2, "2020-01-01 00:00:00");                                     // oldest
  for (std::int64_t id : {3, 4, 5}) set_timestamp(id, "2025-06-01 12:00:00");  // same second

  // Row 1 leads by date, rows 5, 4 and 3 share a second and fall back to the higher id, and row 2
  // is oldest. Skipping one and taking two therefore gives 5 and 4.
  EXPECT_EQ(listed_ids(store), (std::vector<std::int64_t>{1, 5, 4, 3, 2}));
  EXPECT_EQ(listed_ids(store, 2, 1), (std::vector<std::int64_t>{5, 4}));
  // A limit of 0 means no rows, not "no limit".
  EXPECT_EQ(listed_ids(store, 0, 0), std::vector<std::int64_t>{});
  EXPECT_EQ(listed_ids(store, 10, 5), std::vector<std::int64_t>{});
  // Counts beyond the signed range are clamped, not wrapped into "no limit" or a negative offset.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(listed_ids(store, kMax, 0).size(), 5u);
  // The offset is the telling half. Wrapped to a signed value, kMax would be -1, which SQLite
  // treats as no limit and as offset 0; the check above would still see five rows, but this one
  // would list them all instead of none.
  EXPECT_EQ(listed_ids(store, kMax, kMax), std::vector<std::int64_t>{});
}

TEST_F(HistoryManagerTest, EmptyDatabaseListsNothing) {
  HistoryManager store = open_store();
  EXPECT_EQ(listed_ids(store), std::vector<std::int64_t>{});
}

TEST_F(HistoryManagerTest, KeepAllDeletesNothing) {
  HistoryManager store = open_store();
  // The policy of a store on which neither initialize() nor set_retention_policy() has been
  // called.
  EXPECT_EQ(store.retention_policy(), (RetentionPolicy{KeepAll{}, true}));
  const auto id = add(store, "ancient");
  set_timestamp(id, "2000-01-01 00:00:00");
  auto deleted = store.cleanup_old_entries();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 0u);
  EXPECT_EQ(listed_ids(store), std::vector<std::int64_t>{id});
}

TEST_F(HistoryManagerTest, KeepDaysDeletesOldUnsavedRowsAfterAnInsert) {
  HistoryManager store = open_store();
  const auto just_too_old = add(store, "just too old");
  const auto saved_old = add(store, "saved and old");
  const auto at_cutoff = add(store, "exactly at the cutoff");
  const auto recent = add(store, "recent");
  // With a limit of 30 days, the row one second beyond it must go and the row at exactly 30 days
  // must stay, so the age comparison is strict. The 400-day row survives only because it is marked
  // as saved below.
  set_timestamp(just_too_old, cutoff_offset_text(30 * kDay + std::chrono::seconds(1)));
  set_timestamp(saved_old, cutoff_offset_text(400 * kDay));
  set_timestamp(at_cutoff, cutoff_offset_text(30 * kDay));
  set_timestamp(recent, cutoff_offset_text(29 * kDay));
  {
    Connection db = raw();
    ASSERT_TRUE(db.execute("UPDATE transcriptions SET saved = 1 WHERE id = " + std::to_string(saved_old)));
  }

  core::AppSettings settings;
  settings.history_retention_days = 30;
  // Created before initialize(), so that it catches the policy line as well as the later cleanup
  // line.
  util::log::CaptureSink logs;
  ASSERT_TRUE(store.initialize(settings));
  EXPECT_EQ(store.retention_policy(), (RetentionPolicy{KeepDays{30}, true}));
  EXPECT_EQ(listed_ids(store).size(), 4u);  // settings alone clean nothing

  // The insert sets off the cleanup, which removes one row of five.
  const auto fresh = add(store, "fresh");
  EXPECT_EQ(listed_ids(store), (std::vector<std::int64_t>{fresh, recent, at_cutoff, saved_old}));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva::managers::history", "Cleaned up 1 old records by time"));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva::managers::history",
                            "Setting retention policy: RetentionPolicy { mode: KeepDays(30), preserve_saved: true }"));

  // A week later the clock moves the cutoff past "exactly at the cutoff" and "recent".
  clock_->advance(7 * kDay);
  // The two unsaved rows are now 36 and 37 days old and are deleted. "fresh" is about 7 days old,
  // and the saved row is still exempt.
  auto deleted = store.cleanup_old_entries();
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 2u);
  EXPECT_EQ(listed_ids(store), (std::vector<std::int64_t>{fresh, saved_old}));
}

TEST_F(HistoryManagerTest, CleanupFailureAfterInsertKeepsTheNewRow) {
  HistoryManager store = open_store();
  const auto old = add(store, "old");
  set_timestamp(old, "2000-01-01 00:00:00");
  {
    Connection db = raw();
    // The trigger makes every delete of a row fail while inserts still work, so the cleanup after
    // the next insert is the only step that can go wrong.
    ASSERT_TRUE(
        db.execute_batch("CREATE TRIGGER refuse_delete BEFORE DELETE ON transcriptions BEGIN SELECT RAISE(ABORT, "
                         "'deletes refused'); END;"));
  }
  // Set only after "old" was added and backdated, so the insert of "new" is the first to run a
  // cleanup with something to delete.
  store.set_retention_policy(RetentionPolicy{KeepDays{30}, true});
  util::log::CaptureSink logs;
  auto id = store.add_record_with_context("new", "", 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // The caller gets its id although the cleanup failed; the failure shows only as a warning in the
  // log.
  ASSERT_TRUE(id);
  EXPECT_EQ(listed_ids(store), (std::vector<std::int64_t>{*id, old}));
  EXPECT_TRUE(logs.contains(util::log::Level::Warn, "corva::managers::history",
                            "Failed to cleanup old entries: Database error: Failed to delete old transcriptions: "
                            "deletes refused"));
}

TEST_F(HistoryManagerTest, ClearAllDeletesEveryRowAndNeverReusesIds) {
  HistoryManager store = open_store();
  for (int i = 0; i < 3; ++i) add(store, "word " + std::to_string(i));
  auto cleared = store.clear_all();
  ASSERT_TRUE(cleared);
  EXPECT_EQ(*cleared, 3u);
  EXPECT_EQ(listed_ids(store), std::vector<std::int64_t>{});
  {
    Connection db = raw();
    // The search index is a table of its own, so emptying the main table is not enough. Each
    // deleted text contained "word", and any entry left behind would match.
    auto matches = db.query_int64("SELECT COUNT(*) FROM transcriptions_fts WHERE transcriptions_fts MATCH 'word'");
    ASSERT_TRUE(matches);
    EXPECT_EQ(*matches, 0);
  }
  // Ids 1 to 3 were used. A plain SQLite rowid table would start again at 1 once empty; going on
  // with 4 means an old id never comes to name a different row.
  EXPECT_EQ(add(store, "after"), 4);
}

TEST_F(HistoryManagerTest, EventBusHearsInsertsAndClearing) {
  auto bus = std::make_shared<core::EventBus>();
  HistoryManager store = open_store(bus);
  auto& receiver = bus->receiver()->receiver;
  add(store, "one");
  auto event = receiver.try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->is<core::AppEvent::RecordingEnded>());
  ASSERT_TRUE(store.clear_all());
  event = receiver.try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->is<core::AppEvent::RecordingEnded>());
  // One event for the insert and one for the clearing, both RecordingEnded, so a listener cannot
  // tell the two apart by type.
  EXPECT_FALSE(receiver.try_recv());
}

TEST_F(HistoryManagerTest, CloneSharesTheConnectionButKeepsItsOwnPolicy) {
  // Held in an optional so that the source can be destroyed while its clone lives on.
  std::optional<HistoryManager> source = open_store();
  source->set_retention_policy(RetentionPolicy{KeepDays{7}, true});
  // The copy takes the policy as it stands now, KeepDays{7}; the change made to the source on the
  // next line must not reach it.
  HistoryManager clone = *source;
  source->set_retention_policy(RetentionPolicy{KeepAll{}, true});
  EXPECT_EQ(clone.retention_policy(), (RetentionPolicy{KeepDays{7}, true}));

  const auto id = add(clone, "through the clone");
  EXPECT_EQ(listed_ids(*source), std::vector<std::int64_t>{id});
  source.reset();  // the clone keeps the connection open
  EXPECT_EQ(listed_ids(clone), std::vector<std::int64_t>{id});
}

TEST_F(HistoryManagerTest, TimestampWithFractionFailsTheWholeListing) {
  HistoryManager store = open_store();
  add(store, "good");
  const auto bad = add(store, "bad");
  set_timestamp(bad, "2025-01-31 09:05:07.123");
  // One unreadable row fails the whole call; the good row is not returned on its own.
  auto records = store.get_recent(50, 0);
  ASSERT_FALSE(records);
  EXPECT_TRUE(records.error().display().starts_with(
      "Database error: Failed to collect recent results: Conversion error from type Text at index: 2, "))
      << records.error().display();
}

TEST_F(HistoryManagerTest, ImpossibleDateFailsTheListing) {
  HistoryManager store = open_store();
  // The text has the right shape but names no calendar day. It must be refused, not rolled over
  // into March.
  set_timestamp(add(store, "bad"), "2025-02-30 10:00:00");
  EXPECT_FALSE(store.get_recent(50, 0));
}

TEST_F(HistoryManagerTest, JsonFormOfARow) {
  HistoryManager store = open_store();
  const auto id =
      store.add_record_with_context("Hi \"there\"", "", 42, std::nullopt, std::nullopt, "Code", std::nullopt);
  ASSERT_TRUE(id);
  // Replaces the insertion time, so that the JSON text below is the same on each run.
  set_timestamp(*id, "2025-01-31 09:05:07");
  auto records = store.get_recent(1, 0);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 1u);
  // Compares the whole string, which fixes the alphabetical key order, the UTC offset in the
  // timestamp and null for absent optional values. The empty audio path stays an empty string.
  EXPECT_EQ(history_record_to_json(records->front()).dump(),
            R"({"audio_file_path":"","browser_url":null,"duration_ms":42,"id":1,"language":null,)"
            R"("process_name":"Code","saved":false,"text":"Hi \"there\"","timestamp":"2025-01-31T09:05:07+00:00",)"
            R"("window_title":null})");
}

TEST_F(HistoryManagerTest, NewerDatabaseIsRefusedWithContext) {
  std::filesystem::create_directories(db_path().parent_path());
  {
    Connection db = raw();
    // Leaves an otherwise empty database marked as version 9, above the 3 the store knows, so
    // opening it must fail. The block closes this connection before the store opens the file.
    ASSERT_TRUE(db.execute("PRAGMA user_version = 9"));
  }
  auto store = HistoryManager::create(db_path());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().display(),
            "Migration error: applying database migrations: Failed to apply migrations: database version 9 is newer "
            "than the latest known version 3");
}

TEST_F(HistoryManagerTest, UncreatableFolderIsReported) {
  // A regular file takes the name of the first folder level, so creating the folders fails
  // whatever rights the test runs with.
  const auto blocker = folder_.path() / "nested";
  { std::ofstream(blocker) << "a file where the folder should be"; }
  auto store = HistoryManager::create(db_path());
  ASSERT_FALSE(store);
  // Only the beginning is compared; the rest of the message is left open.
  EXPECT_TRUE(store.error().display().starts_with("Database error: Failed to create database directory: "))
      << store.error().display();
}

}  // namespace
}  // namespace corva::delivery
