/*
 * Turns an OpenMode into POSIX open flags and returns an owning descriptor or the errno of the
 * failure, which os_error_text renders for messages.
 */
#include "engine/recording_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/error_values.hpp"

namespace corva::engine {

std::string os_error_text(int error_number) { return util::IoError::from_errno(error_number).display(); }

std::expected<util::UniqueFd, int> open_file(const std::filesystem::path& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::CreateOrTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::ReadOnly: flags |= O_RDONLY | O_NONBLOCK; break;  // a FIFO must not block the open
  }
  int fd;
  // A signal can interrupt the open before it completes, so EINTR is retried; other errors go to
  // the caller.
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return util::UniqueFd(fd);
}

}  // namespace corva::engine
