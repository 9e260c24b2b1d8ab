/*
 * Builds the error value for SQLite failures and prints it in a Rust-style debug form. Errors with
 * a code print as an engine failure with a named primary code, and errors without one print as
 * plain layer text.
 */
#include "util/sqlite_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "util/rust_forms.hpp"

namespace corva::util {

namespace {

// Takes a primary code, so callers must mask an extended code first. Codes not listed, such as
// SQLITE_ERROR, give "Unknown".
std::string_view sqlite_code_name(int primary) {
  switch (primary) {
    case SQLITE_INTERNAL: return "InternalMalfunction";
    case SQLITE_PERM: return "PermissionDenied";
    case SQLITE_ABORT: return "OperationAborted";
    case SQLITE_BUSY: return "DatabaseBusy";
    case SQLITE_LOCKED: return "DatabaseLocked";
    case SQLITE_NOMEM: return "OutOfMemory";
    case SQLITE_READONLY: return "ReadOnly";
    case SQLITE_INTERRUPT: return "OperationInterrupted";
    case SQLITE_IOERR: return "SystemIoFailure";
    case SQLITE_CORRUPT: return "DatabaseCorrupt";
    case SQLITE_NOTFOUND: return "NotFound";
    case SQLITE_FULL: return "DiskFull";
    case SQLITE_CANTOPEN: return "CannotOpen";
    case SQLITE_PROTOCOL: return "FileLockingProtocolFailed";
    case SQLITE_SCHEMA: return "SchemaChanged";
    case SQLITE_TOOBIG: return "TooBig";
    case SQLITE_CONSTRAINT: return "ConstraintViolation";
    case SQLITE_MISMATCH: return "TypeMismatch";
    case SQLITE_MISUSE: return "ApiMisuse";
    case SQLITE_NOLFS: return "NoLargeFileSupport";
    case SQLITE_AUTH: return "AuthorizationForStatementDenied";
    case SQLITE_RANGE: return "ParameterOutOfRange";
    case SQLITE_NOTADB: return "NotADatabase";
    default: return "Unknown";
  }
}

}  // namespace

SqliteError SqliteError::from_code(int extended_code, std::string sqlite_message) {
  // The description is filled in at construction, so display and debug show the same text.
  if (sqlite_message.empty())
    sqlite_message = fmt::format("Error code {}: {}", extended_code, sqlite3_errstr(extended_code));
  return SqliteError{extended_code, std::move(sqlite_message)};
}

SqliteError SqliteError::layer(std::string message) { return SqliteError{std::nullopt, std::move(message)}; }

std::string SqliteError::debug() const {
  // The low byte of an extended code is its primary code: 2067 & 0xFF is 19, SQLITE_CONSTRAINT,
  // printed as ConstraintViolation. The message goes through debug_str, so quotes and line breaks
  // in it are escaped.
  if (extended_code)
    return fmt::format("SqliteFailure(Error {{ code: {}, extended_code: {} }}, Some({}))",
                       sqlite_code_name(*extended_code & 0xFF), *extended_code, debug_str(message));
  return fmt::format("Other({})", debug_str(message));
}

}  // namespace corva::util
