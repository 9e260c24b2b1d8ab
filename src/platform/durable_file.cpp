/*
 * Wraps the POSIX calls for writing a file so that it survives a crash, with errors returned as
 * values. A DurableFile owns one descriptor, and -1 means it owns none. Syncing the file covers
 * its contents but not its name, so a replacement that must last needs sync before rename_file and
 * sync_directory on the folder after it.
 */
#include "platform/durable_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace corva::platform {

std::expected<DurableFile, util::IoError> DurableFile::create(const std::filesystem::path& path, mode_t mode) {
  // An existing file is emptied right here, and keeps its permissions, as mode applies only to a
  // new one. The descriptor is write-only, so read_at fails on it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(util::IoError::last_os_error());
  return DurableFile(fd);
}

std::expected<DurableFile, util::IoError> DurableFile::create_new(const std::filesystem::path& path, mode_t mode) {
  // O_EXCL makes an existing path an error instead of opening it; O_RDWR lets read_at read back
  // what was written.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(util::IoError::last_os_error());
  return DurableFile(fd);
}

DurableFile::DurableFile(DurableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DurableFile::~DurableFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because write may take only part: of 10 bytes with 4 taken, the next round offers 6. After
// an error, the bytes already taken stay in the file.
std::expected<void, util::IoError> DurableFile::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(util::IoError::last_os_error());
    }
    if (written == 0)
      return std::unexpected(util::IoError::custom(util::IoErrorKind::WriteZero, "failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// May return less than the buffer holds, and 0 at the end of the file; pread leaves the write
// position alone.
std::expected<std::size_t, util::IoError> DurableFile::read_at(std::uint64_t offset, std::span<char> buffer) {
  for (;;) {
    const ssize_t read = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno != EINTR) return std::unexpected(util::IoError::last_os_error());
  }
}

std::expected<void, util::IoError> DurableFile::sync() {
  if (::fsync(fd_) != 0) return std::unexpected(util::IoError::last_os_error());
  return {};
}

std::expected<void, util::IoError> DurableFile::close() {
  // Given up before closing, so the destructor cannot close the same number again after a failure,
  // and a second call succeeds without doing anything.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(util::IoError::last_os_error());
  return {};
}

std::expected<void, util::IoError> sync_directory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(util::IoError::last_os_error());
  const int synced = ::fsync(fd);
  // Saved at once, because the close below may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(util::IoError::from_errno(error));
  return {};
}

// Replaces an existing target in one step, but fails when the two paths are on different file
// systems.
std::expected<void, util::IoError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(util::IoError::last_os_error());
  return {};
}

std::expected<void, util::IoError> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(util::IoError::last_os_error());
  return {};
}

}  // namespace corva::platform
