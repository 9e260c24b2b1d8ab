/*
 * Finds the running program's path by reading the /proc/self/exe link, and returns a failure as an
 * IoError.
 */
#include "platform/executable_path.hpp"

#include <system_error>

namespace corva::platform {

std::expected<std::filesystem::path, util::IoError> current_executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(util::IoError::from_errno(error.value()));
  return path;
}

}  // namespace corva::platform
