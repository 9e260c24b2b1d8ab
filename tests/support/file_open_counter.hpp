#pragma once
// Counts the opens of the files of one folder through inotify. The kernel queues the event
// inside the opening call, so once that call has returned the count is exact; a file replaced
// by a rename is still seen, because the folder is watched, not the file.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

namespace corva::testing {

class FileOpenCounter {
 public:
  explicit FileOpenCounter(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
      throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
  }
  ~FileOpenCounter() { ::close(fd_); }
  FileOpenCounter(const FileOpenCounter&) = delete;
  FileOpenCounter& operator=(const FileOpenCounter&) = delete;

  // Opens of `name` so far (for reading or writing).
  int opens(const std::string& name) {
    drain();
    return opens_[name];
  }
  // Writes that ended on `name` so far: a write closed, or a file renamed onto it.
  int writes(const std::string& name) {
    drain();
    return writes_[name];
  }

 private:
  void drain() {
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if (event->mask & IN_OPEN) ++opens_[name];
        if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) ++writes_[name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  int fd_;
  std::map<std::string, int> opens_;
  std::map<std::string, int> writes_;
};

}  // namespace corva::testing
