// The recovery record: one compact JSON line per dictation that could not be stored, appended
// to "persistence_recovery.jsonl".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>

#include "delivery/persistence.hpp"
#include "util/error_values.hpp"
#include "util/file_descriptor.hpp"
#include "util/log.hpp"
#include "util/rfc3339.hpp"
#include "util/utf8.hpp"

namespace corva::delivery::coordinator_persistence {
namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return util::utf8_lossy(*text);
}

// Whether the file ends in the middle of a line (left by a writer cut off before its line feed).
bool ends_inside_a_line(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// After a failed append: cuts the file back to `start`, where our bytes began, unless another
// writer has appended behind them meanwhile.
void cut_back(int fd, off_t start) {
  const off_t our_end = ::lseek(fd, 0, SEEK_CUR);
  struct stat info {};
  if (our_end < start || ::fstat(fd, &info) != 0 || info.st_size != our_end) return;
  (void)::ftruncate(fd, start);
}

// Appends `line` to the file opened for appending. A line cut short by an earlier failure gets
// its line feed first, so the new line stands on its own; a write cut short (full disk) is
// taken back again. The error is the I/O error.
std::expected<void, util::IoError> append_line(const std::filesystem::path& path, std::string line, bool& opened) {
  util::UniqueFd file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) return std::unexpected(util::IoError::last_os_error());
  opened = true;
  const int fd = file.get();
  if (ends_inside_a_line(fd)) line.insert(line.begin(), '\n');
  std::expected<void, util::IoError> result;
  std::optional<off_t> start;
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      result = std::unexpected(
          written < 0 ? util::IoError::from_errno(errno)
                      : util::IoError{util::IoErrorKind::WriteZero, std::nullopt, "failed to write whole buffer"});
      break;
    }
    if (!start) start = ::lseek(fd, 0, SEEK_CUR) - written;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (!result && start) cut_back(fd, *start);
  return result;
}

}  // namespace

std::string recovery_record_line(const PersistenceJob& job, std::string_view reason,
                                 std::chrono::system_clock::time_point now) {
  nlohmann::json record = {
      {"audio_samples_count", job.audio_samples ? job.audio_samples->size() : 0},
      {"browser_url", optional_text(job.browser_url)},
      {"duration_ms", job.duration_ms},
      {"language", util::utf8_lossy(job.language)},
      {"process_name", optional_text(job.process_name)},
      {"reason", util::utf8_lossy(reason)},
      {"recorded_at_utc", util::format_rfc3339_utc(util::to_time_point(now))},
      {"text", util::utf8_lossy(job.text)},
      {"window_title", optional_text(job.window_title)},
  };
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_recovery_record(const PersistenceEnvironment& env, const PersistenceJob& job, std::string_view reason) {
  auto folder = env.app_data_dir();
  if (!folder) {
    util::log::error(kLogTarget, "Persistence queue recovery: failed to resolve app data dir: {}",
                     folder.error().display());
    return;
  }
  const std::filesystem::path path = *folder / kRecoveryFileName;
  std::string line;
  try {
    line = recovery_record_line(job, reason, env.clock->now());
  } catch (const std::exception& e) {
    util::log::error(kLogTarget, "Persistence queue recovery: failed to serialize record: {}", e.what());
    return;
  }
  line += '\n';
  bool opened = false;
  if (auto appended = append_line(path, std::move(line), opened); !appended) {
    if (!opened) {
      util::log::error(kLogTarget, "Persistence queue recovery: failed opening {}: {}", path.string(),
                       appended.error().display());
    } else {
      util::log::error(kLogTarget, "Persistence queue recovery: failed writing {}: {}", path.string(),
                       appended.error().display());
    }
    return;
  }
  util::log::warn(kLogTarget, "Persistence queue recovery record saved to {}", path.string());
}

}  // namespace corva::delivery::coordinator_persistence
