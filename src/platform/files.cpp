/*
 * Writes a whole file and tests whether a path can be examined, handing system failures back as
 * values instead of exceptions.
 */
#include "platform/files.hpp"

#include <system_error>

#include <fcntl.h>

#include "util/file_descriptor.hpp"

namespace corva::platform {

std::expected<void, util::IoError> write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  util::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return std::unexpected(util::IoError::last_os_error());
  if (auto written = util::write_all(file.get(), bytes); !written) {
    return std::unexpected(util::IoError::from_errno(written.error()));
  }
  // Closing can still report a failed write, so its result becomes the result of the whole call.
  return file.close();
}

bool file_status_readable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A symbolic link whose target is missing counts as not readable.
  return !error && std::filesystem::exists(status);
}

}  // namespace corva::platform
