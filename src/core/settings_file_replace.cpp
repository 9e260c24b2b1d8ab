#include "core/settings_file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/file_descriptor.hpp"

namespace corva::settings {
namespace {

namespace fs = std::filesystem;

mode_t mode_for(const fs::path& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 07777;
  return 0644;
}

void sync_folder(const fs::path& folder) {
  util::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

std::expected<void, util::IoError> replace_file_contents(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string temp_name = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  util::UniqueFd temp(::mkostemp(temp_name.data(), O_CLOEXEC));
  if (!temp.valid()) return std::unexpected(util::IoError::last_os_error());

  auto fail = [&temp_name](int code) -> std::expected<void, util::IoError> {
    ::unlink(temp_name.c_str());
    return std::unexpected(util::IoError::from_errno(code));
  };
  if (::fchmod(temp.get(), mode_for(path)) != 0) return fail(errno);
  if (auto written = util::write_all(temp.get(), bytes); !written) return fail(written.error());
  if (::fsync(temp.get()) != 0) return fail(errno);
  if (auto closed = temp.close(); !closed) return fail(closed.error().os_code.value_or(EIO));
  if (::rename(temp_name.c_str(), path.c_str()) != 0) return fail(errno);
  sync_folder(folder);
  return {};
}

std::expected<std::string, util::IoError> read_file_bytes(const fs::path& path) {
  util::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(util::IoError::last_os_error());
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
  }
  return bytes;
}

}  // namespace corva::settings
