#include "core/settings_file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "util/file_descriptor.hpp"

namespace corva::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporarySuffix = ".tmp-";
constexpr std::size_t kTemporaryRandomLength = 6;  // the XXXXXX of mkostemp
constexpr int kMaxLinkHops = 40;

std::string temporary_prefix(const fs::path& target) {
  return std::string(".").append(target.filename().string()).append(kTemporarySuffix);
}

// The temporary files being written by this process, so that a load running beside a save
// leaves them alone.
class TemporariesInFlight {
 public:
  // Creates the temporary file from the mkostemp pattern `path` (rewritten to the name made) and
  // registers it before anyone can look at the folder.
  int create(std::string& path) {
    std::lock_guard lock(mutex_);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) paths_.insert(path);
    return fd;
  }
  void remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    paths_.erase(path);
  }
  // Runs `action` unless `path` is in flight, with the set locked so that it cannot start meanwhile.
  template <typename Action>
  void unless_in_flight(const std::string& path, Action action) {
    std::lock_guard lock(mutex_);
    if (!paths_.contains(path)) action();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
};

TemporariesInFlight& temporaries_in_flight() {
  static TemporariesInFlight set;
  return set;
}

// The file a chain of symbolic links ends at (relative targets taken from the link's folder); the
// path itself when it is no link. A dangling link gives its missing target, so a save creates it.
fs::path resolve_links(fs::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return path;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

bool is_temporary_name(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryRandomLength) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

bool is_own_regular_file(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

void sync_folder(const fs::path& folder) {
  util::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

std::optional<mode_t> regular_file_mode(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 07777;
  return std::nullopt;
}

std::expected<void, util::IoError> replace_file_contents(const fs::path& link_or_file, std::string_view bytes,
                                                         std::optional<mode_t> mode) {
  const fs::path path = resolve_links(link_or_file);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temp_name = (folder / (temporary_prefix(path) + "XXXXXX")).string();
  auto& in_flight = temporaries_in_flight();
  util::UniqueFd temp(in_flight.create(temp_name));
  if (!temp.valid()) return std::unexpected(util::IoError::last_os_error());

  auto fail = [&](int code) -> std::expected<void, util::IoError> {
    ::unlink(temp_name.c_str());
    in_flight.remove(temp_name);
    return std::unexpected(util::IoError::from_errno(code));
  };
  if (::fchmod(temp.get(), mode.value_or(regular_file_mode(path).value_or(0644))) != 0) return fail(errno);
  if (auto written = util::write_all(temp.get(), bytes); !written) return fail(written.error());
  if (::fsync(temp.get()) != 0) return fail(errno);
  if (auto closed = temp.close(); !closed) return fail(closed.error().os_code.value_or(EIO));
  if (::rename(temp_name.c_str(), path.c_str()) != 0) return fail(errno);
  in_flight.remove(temp_name);
  sync_folder(folder);
  return {};
}

std::vector<fs::path> remove_stale_temporary_files(const fs::path& link_or_file) {
  const fs::path path = resolve_links(link_or_file);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = temporary_prefix(path);
  std::vector<fs::path> removed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    if (!is_temporary_name(candidate.filename().string(), prefix) || !is_own_regular_file(candidate)) continue;
    temporaries_in_flight().unless_in_flight(candidate.string(), [&] {
      if (::unlink(candidate.c_str()) == 0) removed.push_back(candidate);
    });
  }
  return removed;
}

namespace {

std::expected<void, util::IoError> regular_file(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return std::unexpected(util::IoError::from_errno(EISDIR));
  if (!S_ISREG(status.st_mode))
    return std::unexpected(util::IoError::custom(util::IoErrorKind::InvalidInput, "not a regular file"));
  return {};
}

}  // namespace

std::expected<std::string, util::IoError> read_file_bytes(const fs::path& path, std::optional<std::size_t> limit) {
  // Checked before opening (a socket cannot be opened) and again on what was opened; the open is
  // non-blocking, so that a FIFO put there meanwhile is refused at once instead of waiting for a writer.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(util::IoError::last_os_error());
  if (auto regular = regular_file(status); !regular) return std::unexpected(regular.error());
  util::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return std::unexpected(util::IoError::last_os_error());
  if (::fstat(file.get(), &status) != 0) return std::unexpected(util::IoError::last_os_error());
  if (auto regular = regular_file(status); !regular) return std::unexpected(regular.error());
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(util::IoError::last_os_error());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (limit && bytes.size() > *limit)
      return std::unexpected(
          util::IoError::custom(util::IoErrorKind::FileTooLarge, fmt::format("larger than {} bytes", *limit)));
  }
  return bytes;
}

}  // namespace corva::core
