/*
 * Turns errno values and program-made failures into one error value with a kind and a message, and
 * words that value for display. An OS error goes through from_errno, which maps the number to a
 * kind and fetches the system's text; custom skips both steps and leaves os_code empty. That
 * optional is what later tells the two origins apart when the error is worded.
 */
#include "util/error_values.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corva::util {

// The returned view points at a string literal, so it stays valid for the whole run. The switch
// has no default, which lets a compiler warn when a new enumerator has no name here.
std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
    case IoErrorKind::NotConnected: return "NotConnected";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::ResourceBusy: return "ResourceBusy";
    case IoErrorKind::Deadlock: return "Deadlock";
    case IoErrorKind::FilesystemQuotaExceeded: return "FilesystemQuotaExceeded";
    case IoErrorKind::FileTooLarge: return "FileTooLarge";
    case IoErrorKind::HostUnreachable: return "HostUnreachable";
    case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
    case IoErrorKind::TooManyLinks: return "TooManyLinks";
    case IoErrorKind::InvalidFilename: return "InvalidFilename";
    case IoErrorKind::NetworkDown: return "NetworkDown";
    case IoErrorKind::NetworkUnreachable: return "NetworkUnreachable";
    case IoErrorKind::NotSeekable: return "NotSeekable";
    case IoErrorKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
    case IoErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
    case IoErrorKind::Uncategorized: return "Uncategorized";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Other";
}

// The mapping loses detail, so the number itself survives only in IoError::os_code. InvalidData,
// WriteZero, UnexpectedEof and Other are not produced here; an error gets those kinds only from
// code that sets them directly.
IoErrorKind io_error_kind_from_errno(int code) {
  switch (code) {
    case E2BIG: return IoErrorKind::ArgumentListTooLong;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EDEADLK: return IoErrorKind::Deadlock;
    case EDQUOT: return IoErrorKind::FilesystemQuotaExceeded;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EFBIG: return IoErrorKind::FileTooLarge;
    case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case EINTR: return IoErrorKind::Interrupted;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case ENOENT: return IoErrorKind::NotFound;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case ENOSPC: return IoErrorKind::StorageFull;
    case ENOSYS: return IoErrorKind::Unsupported;
    case EMLINK: return IoErrorKind::TooManyLinks;
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case ENETDOWN: return IoErrorKind::NetworkDown;
    case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ESPIPE: return IoErrorKind::NotSeekable;
    case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
    case EXDEV: return IoErrorKind::CrossesDevices;
    // Both refusals share one kind; os_code still tells EACCES from EPERM.
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so a separate case for it would be a
    // duplicate label and fail to compile.
    case EAGAIN: return IoErrorKind::WouldBlock;
    // Takes unlisted numbers, 0 included, so Uncategorized marks an errno that has no kind of its
    // own.
    default: return IoErrorKind::Uncategorized;
  }
}

IoError IoError::from_errno(int code) {
  char buffer[256];
  // The GNU function may return a pointer to a fixed string and leave the buffer untouched, so the
  // text has to be read through the returned pointer.
  const char* text = strerror_r(code, buffer, sizeof buffer);  // GNU form: returns the text
  // The message is copied into a std::string here, while buffer is still in scope.
  return IoError{io_error_kind_from_errno(code), code, text};
}

// Call it straight after the failed call, because another library call in between may overwrite
// errno. The value is passed on as a copy, so the strerror_r call inside cannot change it.
IoError IoError::last_os_error() { return from_errno(errno); }

IoError IoError::custom(IoErrorKind kind, std::string message) {
  return IoError{kind, std::nullopt, std::move(message)};
}

std::string IoError::display() const {
  // The test is whether a number is present, not whether it is nonzero, so an os_code of 0 also
  // gets the suffix.
  if (os_code) return fmt::format("{} (os error {})", message, *os_code);
  return message;
}

}  // namespace corva::util
