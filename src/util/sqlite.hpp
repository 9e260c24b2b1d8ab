#pragma once
// Thin RAII layer over the sqlite3 C API: a connection, prepared statements with bound
// parameters, and errors that keep SQLite's extended result code and message.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error_values.hpp"
#include "util/sqlite_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corva::util::sqlite {

using util::SqliteError;

enum class ColumnType { Integer, Real, Text, Blob, Null };
std::string_view column_type_name(ColumnType type);

struct OpenOptions {
  bool read_write = true;
  bool create = true;
  bool uri = true;
  bool no_mutex = true;
  bool extended_result_codes = true;
  int busy_timeout_ms = 5000;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
  [[nodiscard]] std::expected<void, SqliteError> bind(int index, std::int64_t value);
  [[nodiscard]] std::expected<void, SqliteError> bind(int index, std::string_view value);
  [[nodiscard]] std::expected<void, SqliteError> bind(int index, const std::optional<std::string>& value);
  [[nodiscard]] std::expected<void, SqliteError> bind_null(int index);

  // True when a row is ready, false when the statement has finished.
  [[nodiscard]] std::expected<bool, SqliteError> step();
  // Steps to the end, ignoring rows.
  [[nodiscard]] std::expected<void, SqliteError> run();
  [[nodiscard]] std::expected<void, SqliteError> reset();

  // Columns of the current row, numbered from 0.
  int column_count() const;
  ColumnType column_type(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* statement);
  [[nodiscard]] SqliteError last_error(int code) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

class Connection {
 public:
  [[nodiscard]] static std::expected<Connection, SqliteError> open(const std::filesystem::path& path,
                                                                   const OpenOptions& options = {});
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs every statement of `sql` in order (a batch).
  [[nodiscard]] std::expected<void, SqliteError> execute_batch(std::string_view sql);
  [[nodiscard]] std::expected<Statement, SqliteError> prepare(std::string_view sql);
  // Runs one statement with no parameters, ignoring any rows it returns.
  [[nodiscard]] std::expected<void, SqliteError> execute(std::string_view sql);
  // "PRAGMA name = value", ignoring the row some pragmas answer with. Pragmas take no bound
  // parameters: `name` and `value` must be constants of the program, never outside input.
  [[nodiscard]] std::expected<void, SqliteError> pragma_update(std::string_view name, std::string_view value);
  // The first column of the first row of a one-value query such as "PRAGMA user_version".
  [[nodiscard]] std::expected<std::int64_t, SqliteError> query_int64(std::string_view sql);

  // Rows changed by the last finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  [[nodiscard]] SqliteError last_error(int code) const;

  sqlite3* db_ = nullptr;
};

}  // namespace corva::util::sqlite
