#pragma once
// The two wrapped lower-level errors: an operating-system I/O error (kind + message, worded as
// the platform words it) and an error of the SQLite access layer (extended result code +
// SQLite's message). The core's CorvaError wraps them (Io, Sqlite).

#include <optional>
#include <string>
#include <string_view>

namespace corva::util {

// The I/O error kinds, named as Rust's std::io::ErrorKind.
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  StorageFull,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  ArgumentListTooLong,
  CrossesDevices,
  ResourceBusy,
  Deadlock,
  FilesystemQuotaExceeded,
  FileTooLarge,
  HostUnreachable,
  FilesystemLoop,
  TooManyLinks,
  InvalidFilename,
  NetworkDown,
  NetworkUnreachable,
  NotSeekable,
  StaleNetworkFileHandle,
  ExecutableFileBusy,
  Uncategorized,
  Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);
IoErrorKind io_error_kind_from_errno(int code);

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::optional<int> os_code;  // set for an error reported by the operating system (errno)
  std::string message;         // strerror's text for an OS error, else the given text

  // An OS error from an errno value: kind mapped, message from strerror.
  [[nodiscard]] static IoError from_errno(int code);
  // The current errno.
  [[nodiscard]] static IoError last_os_error();
  // An error made by this program with a kind and a text.
  [[nodiscard]] static IoError custom(IoErrorKind kind, std::string message);

  // "No such file or directory (os error 2)" for OS errors, the message otherwise.
  std::string display() const;
  // Os { code: 2, kind: NotFound, message: "No such file or directory" } or
  // Custom { kind: Other, error: "text" }.
  std::string debug() const;

  bool operator==(const IoError&) const = default;
};

// An error of the SQLite access layer. `extended_code` is set when the engine reported the
// failure (SQLite's extended result code); `message` is the text shown for it: SQLite's own
// message (sqlite3_errmsg) or, without one, "Error code N: " + sqlite3_errstr's description.
// Failures of the access layer itself (a row missing, a column of the wrong type) carry no
// code and the layer's text.
struct SqliteError {
  std::optional<int> extended_code;
  std::string message;

  // An engine failure; an empty `sqlite_message` takes SQLite's description of the code.
  [[nodiscard]] static SqliteError from_code(int extended_code, std::string sqlite_message);
  // A failure of the access layer with its own text.
  [[nodiscard]] static SqliteError layer(std::string message);

  std::string display() const { return message; }
  // SqliteFailure(Error { code: ConstraintViolation, extended_code: 2067 }, Some("...")) or
  // Other("text").
  std::string debug() const;

  bool operator==(const SqliteError&) const = default;
};

}  // namespace corva::util
