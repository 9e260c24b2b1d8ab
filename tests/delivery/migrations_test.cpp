#include "delivery/migrations.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

using util::sqlite::Connection;

Connection open_file(const std::filesystem::path& path) {
  auto opened = Connection::open(path);
  EXPECT_TRUE(opened) << opened.error().display();
  return std::move(*opened);
}

std::int64_t query(Connection& db, std::string_view sql) {
  auto value = db.query_int64(sql);
  EXPECT_TRUE(value) << sql << ": " << value.error().display();
  // No count or version compared in these tests is -1, so a failed query also fails the caller's
  // comparison.
  return value.value_or(-1);
}

std::vector<std::string> column_names(Connection& db) {
  // cid is the column's position in the table; sorting by it makes the order-sensitive comparison
  // in expect_full_schema reliable.
  auto info = db.prepare("SELECT name FROM pragma_table_info('transcriptions') ORDER BY cid");
  EXPECT_TRUE(info);
  std::vector<std::string> names;
  while (info->step().value_or(false)) names.push_back(info->column_text(0));
  return names;
}

std::int64_t schema_count(Connection& db, std::string_view type, std::string_view name) {
  auto statement = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = ?1 AND name = ?2");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, type));
  EXPECT_TRUE(statement->bind(2, name));
  // COUNT(*) yields a row even when nothing matches, so a false step means the query failed, not
  // that the object is absent.
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_int64(0);
}

// Brings a new file to `version` the way an earlier program did.
void prepare_version(Connection& db, int version) {
  // Versions count from 1 and the array from 0: version 2 runs MIGRATIONS[0] and MIGRATIONS[1],
  // version 0 runs nothing.
  for (int n = 1; n <= version; ++n) ASSERT_TRUE(db.execute_batch(migrations::MIGRATIONS[n - 1]));
  ASSERT_TRUE(db.execute("PRAGMA user_version = " + std::to_string(version)));
}

// Tied to the latest version: a further migration means changing the 3, the lists below, the
// starting versions in EachVersion and the "newer" version 4 in the refusal test.
void expect_full_schema(Connection& db) {
  EXPECT_EQ(query(db, "PRAGMA user_version"), 3);
  const std::vector<std::string> expected = {"id",       "text",  "timestamp",    "audio_file_path", "duration_ms",
                                             "language", "saved", "window_title", "process_name",    "browser_url"};
  EXPECT_EQ(column_names(db), expected);
  EXPECT_EQ(schema_count(db, "table", "transcriptions_fts"), 1);
  for (const char* trigger : {"transcriptions_ai", "transcriptions_ad", "transcriptions_au"}) {
    EXPECT_EQ(schema_count(db, "trigger", trigger), 1) << trigger;
  }
  for (const char* index : {"idx_transcriptions_timestamp", "idx_transcriptions_saved", "idx_transcriptions_process"}) {
    EXPECT_EQ(schema_count(db, "index", index), 1) << index;
  }
}

TEST(MigrationsTest, EmptyFileReachesLatestSchemaInWalMode) {
  corva::testing::TempDir folder;
  Connection db = open_file(folder / "history.db");
  util::log::CaptureSink logs;
  ASSERT_TRUE(MigrationManager::apply_migrations(db));
  expect_full_schema(db);
  // WAL needs a database on disk, which is why these tests use files; an in-memory database would
  // report "memory" here.
  auto mode = db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && mode->step().value_or(false));
  EXPECT_EQ(mode->column_text(0), "wal");
  // synchronous belongs to the connection and is not stored in the file, so it is read on the
  // connection that was migrated.
  EXPECT_EQ(query(db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva::migrations", "Applying database migrations"));
  EXPECT_TRUE(logs.contains(util::log::Level::Info, "corva::migrations", "Database migrations applied successfully"));
}

class MigrationsFromVersionTest : public ::testing::TestWithParam<int> {};

TEST_P(MigrationsFromVersionTest, EarlierVersionKeepsRowsAndGetsTheRest) {
  corva::testing::TempDir folder;
  Connection db = open_file(folder / "history.db");
  prepare_version(db, GetParam());
  // At version 0 there is no table to insert into. The row names just the columns without a
  // default, so the same statement works from version 1 on.
  if (GetParam() >= 1) {
    ASSERT_TRUE(
        db.execute("INSERT INTO transcriptions (text, audio_file_path, duration_ms) VALUES ('kept row', '', 5)"));
  }
  ASSERT_TRUE(MigrationManager::apply_migrations(db));
  expect_full_schema(db);
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM transcriptions"), GetParam() >= 1 ? 1 : 0);
  // A row written at version 1 predates the saved column. It has to come out as 0, because NULL
  // would not match this condition.
  EXPECT_EQ(query(db, "SELECT COUNT(*) FROM transcriptions WHERE saved = 0"), GetParam() >= 1 ? 1 : 0);
}

// 0 runs the whole chain, and 3 covers a database that is already current and must pass through
// unharmed.
INSTANTIATE_TEST_SUITE_P(EachVersion, MigrationsFromVersionTest, ::testing::Values(0, 1, 2, 3));

TEST(MigrationsTest, NewerVersionIsRefusedAndLeftUnchanged) {
  corva::testing::TempDir folder;
  Connection db = open_file(folder / "history.db");
  ASSERT_TRUE(db.execute("PRAGMA user_version = 4"));
  auto result = MigrationManager::apply_migrations(db);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), core::CorvaError::Kind::Migration);
  EXPECT_EQ(result.error().display(),
            "Migration error: Failed to apply migrations: database version 4 is newer than the latest known "
            "version 3");
  EXPECT_EQ(query(db, "PRAGMA user_version"), 4);
  // The missing table shows that the refusal came before any script ran.
  EXPECT_EQ(schema_count(db, "table", "transcriptions"), 0);
}

TEST(MigrationsTest, FailingMigrationRollsBackEverything) {
  corva::testing::TempDir folder;
  Connection db = open_file(folder / "history.db");
  // The table already has the saved column while user_version is still 0, so migration 1 gets
  // through and migration 2 stops at the duplicate column.
  ASSERT_TRUE(db.execute_batch(
      "CREATE TABLE transcriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, "
      "timestamp DATETIME DEFAULT CURRENT_TIMESTAMP, audio_file_path TEXT NOT NULL, duration_ms INTEGER NOT NULL, "
      "language TEXT, saved BOOLEAN NOT NULL DEFAULT 0);"));
  auto result = MigrationManager::apply_migrations(db);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "Migration error: Failed to apply migrations: migration 2 failed: duplicate column name: saved");
  // A transaction left open would silently take in whatever the connection runs next.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(query(db, "PRAGMA user_version"), 0);
  EXPECT_EQ(schema_count(db, "table", "transcriptions_fts"), 0);
  EXPECT_EQ(schema_count(db, "trigger", "transcriptions_ai"), 0);
}

// The bound word is parsed as a full-text query expression, so pass plain words without operators.
std::int64_t fts_matches(Connection& db, std::string_view word) {
  auto statement = db.prepare("SELECT COUNT(*) FROM transcriptions_fts WHERE transcriptions_fts MATCH ?1");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, word));
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_int64(0);
}

TEST(MigrationsTest, TriggersKeepTheFullTextIndexInStep) {
  corva::testing::TempDir folder;
  Connection db = open_file(folder / "history.db");
  ASSERT_TRUE(MigrationManager::apply_migrations(db));
  ASSERT_TRUE(db.execute_batch(
      "INSERT INTO transcriptions (text, audio_file_path, duration_ms) VALUES ('alpha beta', '', 1);"
      "INSERT INTO transcriptions (text, audio_file_path, duration_ms) VALUES ('beta gamma', '', 1);"));
  EXPECT_EQ(fts_matches(db, "alpha"), 1);
  EXPECT_EQ(fts_matches(db, "beta"), 2);

  // The old words must leave the index as the new one enters: alpha drops from 1 to 0, beta from 2
  // to 1, and delta appears once.
  ASSERT_TRUE(db.execute("UPDATE transcriptions SET text = 'delta' WHERE text = 'alpha beta'"));
  EXPECT_EQ(fts_matches(db, "alpha"), 0);
  EXPECT_EQ(fts_matches(db, "beta"), 1);
  EXPECT_EQ(fts_matches(db, "delta"), 1);

  ASSERT_TRUE(db.execute("DELETE FROM transcriptions WHERE text = 'beta gamma'"));
  EXPECT_EQ(fts_matches(db, "beta"), 0);
  EXPECT_EQ(fts_matches(db, "gamma"), 0);
  EXPECT_EQ(fts_matches(db, "delta"), 1);
}

// Two connections that open a new file at the same moment: the second waits for the first
// one's migration and then finds the schema current, instead of failing with "database is locked".
TEST(MigrationsTest, ConnectionsMigratingANewFileAtOnceAllSucceed) {
  // Whether the threads really collide depends on scheduling, so the race is repeated with a new
  // file in each round.
  constexpr int kRounds = 10;
  constexpr int kConnections = 4;
  for (int round = 0; round < kRounds; ++round) {
    corva::testing::TempDir folder;
    const auto path = folder / "history.db";
    std::latch start(kConnections);
    // Sized up front so that each thread writes its own element without a lock; the strings are
    // read after the joins.
    std::vector<std::string> failures(kConnections);
    std::vector<std::thread> threads;
    for (int i = 0; i < kConnections; ++i) {
      threads.emplace_back([&, i] {
        auto db = Connection::open(path);
        // Comes before the error check on purpose: a thread whose open failed must still arrive,
        // or the others would wait at the latch forever.
        start.arrive_and_wait();
        if (!db) {
          failures[i] = db.error().display();
          return;
        }
        if (auto migrated = MigrationManager::apply_migrations(*db); !migrated) {
          failures[i] = migrated.error().display();
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) EXPECT_EQ(failure, "") << "round " << round;
    Connection db = open_file(path);
    expect_full_schema(db);
  }
}

}  // namespace
}  // namespace corva::delivery
