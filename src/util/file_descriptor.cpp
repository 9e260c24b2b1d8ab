/*
 * Owns a descriptor through one integer and loops over system calls that may move only part of a
 * buffer. Ownership passes from release, which empties the source, into reset, which closes the
 * old descriptor first. The loops retry on EINTR and hand back other errno values as they are.
 */
#include "util/file_descriptor.hpp"

#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

namespace corva::util {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// fd must not be the descriptor already held, since that one is closed before the new number is
// stored.
void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::expected<void, IoError> UniqueFd::close() {
  if (fd_ < 0) return {};
  // release() empties the object before the close, so the destructor cannot close the same number
  // again, when it may already belong to another open file.
  if (::close(release()) != 0 && errno != EINTR) return std::unexpected(IoError::last_os_error());
  return {};
}

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // Without this, a write that keeps accepting nothing would loop forever.
    if (written == 0) return std::unexpected(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<void, int> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (written == 0) return std::unexpected(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    // Must move in step with the span: after 3 of 10 bytes at offset 100, the next call writes 7
    // bytes at 103.
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

std::expected<std::size_t, int> pread_full(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset) {
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + total, bytes.size() - total, static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // End of file is not an error: with 6 bytes left and 10 asked for, the result is 6.
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

}  // namespace corva::util
