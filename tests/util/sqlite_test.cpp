/*
 * Exercises the SQLite wrapper against real databases: preparing, binding and stepping statements,
 * running batches, and reporting errors with their code and message. Each fixture test starts with
 * its own in-memory database holding an empty table t, so no rows carry over. The remaining tests
 * open connections themselves, to check a failed open and a move.
 */
#include "util/sqlite.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace corva::util::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(":memory:");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so db() does not meet an empty
    // optional there.
    ASSERT_TRUE(opened) << opened.error().display();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(db_->execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL);"));
  }
  Connection& db() { return *db_; }
  std::optional<Connection> db_;
};

TEST_F(SqliteTest, BoundTextIsStoredLiterallyAndReadBack) {
  // The quote, semicolon and comment marks would end the statement early if the text were pasted
  // into the SQL.
  const std::string hostile = "x'); DROP TABLE t; --\n\"quoted\"";
  auto insert = db().prepare("INSERT INTO t (name, score) VALUES (?1, ?2)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, std::string_view(hostile)));
  // Parameters count from 1, result columns below from 0. The integer 7 goes into a REAL column
  // and is read back as Real.
  ASSERT_TRUE(insert->bind(2, std::int64_t{7}));
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(db().changes(), 1);
  EXPECT_EQ(db().last_insert_rowid(), 1);

  auto select = db().prepare("SELECT id, name, score, NULL FROM t");
  ASSERT_TRUE(select);
  auto row = select->step();
  // Two checks in one: the step did not fail, and it produced a row. After the last row a step
  // still succeeds but yields false.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(select->column_type(0), ColumnType::Integer);
  EXPECT_EQ(select->column_text(1), hostile);
  EXPECT_EQ(select->column_type(2), ColumnType::Real);  // REAL affinity
  EXPECT_EQ(select->column_type(3), ColumnType::Null);
  auto end = select->step();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST_F(SqliteTest, OptionalTextBindsNull) {
  auto insert = db().prepare("INSERT INTO t (name) VALUES (?1)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind(1, std::optional<std::string>()));
  ASSERT_TRUE(insert->run());
  auto nulls = db().query_int64("SELECT COUNT(*) FROM t WHERE name IS NULL");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, 1);
}

TEST_F(SqliteTest, ConstraintFailureKeepsExtendedCodeAndMessage) {
  ASSERT_TRUE(db().execute("INSERT INTO t (name) VALUES ('a')"));
  auto failed = db().execute("INSERT INTO t (name) VALUES ('a')");
  ASSERT_FALSE(failed);
  // The extended code names the kind of constraint; the primary code would be the same for a NOT
  // NULL failure.
  EXPECT_EQ(failed.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(failed.error().display(), "UNIQUE constraint failed: t.name");
}

TEST_F(SqliteTest, PrepareErrorCarriesSqliteMessage) {
  auto failed = db().prepare("SELECT nope FROM t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().extended_code, SQLITE_ERROR);
  EXPECT_EQ(failed.error().display(), "no such column: nope");
}

// Work done before the failure stays: 'b' is stored, 'c' is never reached, so the count is 1.
TEST_F(SqliteTest, BatchStopsAtTheFailingStatement) {
  auto failed = db().execute_batch(
      "INSERT INTO t (name) VALUES ('b'); INSERT INTO missing VALUES (1); "
      "INSERT INTO t (name) VALUES ('c');");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "no such table: missing");
  auto count = db().query_int64("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
}

TEST_F(SqliteTest, QueryWithoutRowsIsAnError) {
  auto empty = db().query_int64("SELECT id FROM t");
  ASSERT_FALSE(empty);
  // SQLite itself reported no failure here, so there is no code to pass on.
  EXPECT_FALSE(empty.error().extended_code.has_value());
}

TEST(SqliteOpenTest, MissingFolderFailsWithCantOpen) {
  // SQLite can create a missing database file but not the folders above it.
  auto opened = Connection::open(std::filesystem::temp_directory_path() / "corva-no-such-dir" / "x" / "db.sqlite");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().extended_code, SQLITE_CANTOPEN);
  EXPECT_EQ(opened.error().display(), "unable to open database file");
}

TEST(SqliteOpenTest, MovedConnectionStaysUsable) {
  auto opened = Connection::open(":memory:");
  ASSERT_TRUE(opened);
  // The moved-from connection is still destroyed at the end of the test, so it must not close the
  // handle it gave away.
  Connection moved = std::move(*opened);
  auto one = moved.query_int64("SELECT 1");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 1);
}

}  // namespace
}  // namespace corva::util::sqlite
