#pragma once
// The operating-system I/O error (kind + message, worded as the platform words it), one of the
// two wrapped lower-level errors; the other is in sqlite_error.hpp. The core's CorvaError wraps
// them (Io, Sqlite).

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
  // Custom { kind: Other, error: "text" }. Built with the Rust text forms, so it comes with the
  // text library (corva_util_text).
  std::string debug() const;

  bool operator==(const IoError&) const = default;
};

}  // namespace corva::util
