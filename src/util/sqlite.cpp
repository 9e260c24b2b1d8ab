/*
 * Wraps SQLite connections and prepared statements in move-only owners that report failures as
 * values. A connection is opened and configured first, then prepares statements; these are bound,
 * stepped, and read column by column while a row is current. The one-call helpers for running SQL
 * or fetching an integer go through the same prepare and step path, and the batch call hands its
 * text to SQLite directly. Engine failures are turned into errors by one helper that reads the
 * connection's latest error state, so it has to run before another call on that connection
 * replaces that state.
 */
#include "util/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace corva::util::sqlite {
namespace {

// With a handle, the extended code comes from the connection and `code` is not used. Without one,
// the empty message makes from_code fill in SQLite's description of `code`.
SqliteError error_of(sqlite3* db, int code) {
  if (db == nullptr) return SqliteError::from_code(code, "");
  const char* message = sqlite3_errmsg(db);
  return SqliteError::from_code(sqlite3_extended_errcode(db), message != nullptr ? message : "");
}

// SQLite accepts the create flag only together with read-write, so a caller that clears
// `read_write` must clear `create` as well, which is on by default.
int open_flags(const OpenOptions& options) {
  int flags = options.read_write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  if (options.create) flags |= SQLITE_OPEN_CREATE;
  if (options.uri) flags |= SQLITE_OPEN_URI;
  if (options.no_mutex) flags |= SQLITE_OPEN_NOMUTEX;
  return flags;
}

}  // namespace

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer: return "Integer";
    case ColumnType::Real: return "Real";
    case ColumnType::Text: return "Text";
    case ColumnType::Blob: return "Blob";
    case ColumnType::Null: return "Null";
  }
  return "Null";
}

// ---- Statement ----

Statement::Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

// The source is left with null pointers, so its destructor finalizes null, which SQLite defines as
// a no-op.
Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is released before its pointer is overwritten, or it would leak.
    // The self-assignment test keeps this from destroying the statement being moved.
    sqlite3_finalize(statement_);
    db_ = std::exchange(other.db_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

SqliteError Statement::last_error(int code) const { return error_of(db_, code); }

std::expected<void, SqliteError> Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(statement_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

std::expected<void, SqliteError> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value` need not outlive it.
  // A view whose data pointer is null binds SQL NULL, not empty text.
  const int rc = sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

std::expected<void, SqliteError> Statement::bind(int index, const std::optional<std::string>& value) {
  if (!value) return bind_null(index);
  return bind(index, std::string_view(*value));
}

std::expected<void, SqliteError> Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(statement_, index);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

std::expected<bool, SqliteError> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(last_error(rc));
}

std::expected<void, SqliteError> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

std::expected<void, SqliteError> Statement::reset() {
  // sqlite3_reset returns the error of the preceding step if that step failed, so an error here
  // can repeat one already reported. Bound parameters keep their values across a reset.
  const int rc = sqlite3_reset(statement_);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }

ColumnType Statement::column_type(int index) const {
  // Ask for the type before reading the value: once a column read has converted the value, SQLite
  // leaves the reported type undefined.
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Real;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(statement_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(statement_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = sqlite3_column_text(statement_, index);
  // The size is taken after the text because sqlite3_column_text may convert the value to UTF-8,
  // and the byte count must describe the converted form. Using the count also keeps embedded NUL
  // bytes. SQL NULL comes back as an empty string.
  const int size = sqlite3_column_bytes(statement_, index);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

// ---- Connection ----

std::expected<Connection, SqliteError> Connection::open(const std::filesystem::path& path, const OpenOptions& options) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, open_flags(options), nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle, which has to be closed. The error is read first
    // because its message belongs to that handle.
    SqliteError error = error_of(db, rc);
    sqlite3_close(db);
    return std::unexpected(std::move(error));
  }
  // Ownership passes to `connection` before the remaining setup, so the early return below closes
  // the handle.
  Connection connection(db);
  sqlite3_extended_result_codes(db, options.extended_result_codes ? 1 : 0);
  const int timeout_rc = sqlite3_busy_timeout(db, options.busy_timeout_ms);
  if (timeout_rc != SQLITE_OK) return std::unexpected(connection.last_error(timeout_rc));
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // sqlite3_close_v2 puts off the real close until outstanding statements are finalized, so a
    // Statement may be destroyed after its Connection.
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

SqliteError Connection::last_error(int code) const { return error_of(db_, code); }

std::expected<void, SqliteError> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated text.
  const std::string text(sql);
  // Execution stops at the first failing statement; earlier ones keep their effect unless a
  // surrounding transaction is rolled back.
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

std::expected<Statement, SqliteError> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so `sql` needs no terminator. Only the first statement is compiled, and
  // text after it is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::unexpected(last_error(rc));
  }
  // Empty or comment-only SQL compiles without error to a null statement. Rejecting it here means
  // a successful prepare yields a real statement.
  if (statement == nullptr) {
    return std::unexpected(SqliteError::layer("no statement in SQL text"));
  }
  return Statement(db_, statement);
}

std::expected<void, SqliteError> Connection::execute(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->run();
}

std::expected<void, SqliteError> Connection::pragma_update(std::string_view name, std::string_view value) {
  std::string sql = "PRAGMA ";
  sql += name;
  sql += " = ";
  sql += value;
  return execute(sql);
}

std::expected<std::int64_t, SqliteError> Connection::query_int64(std::string_view sql) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto row = statement->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) {
    return std::unexpected(SqliteError::layer("Query returned no rows"));
  }
  // A missing row is an error, but a NULL in the first column reads as 0.
  return statement->column_int64(0);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace corva::util::sqlite
