#pragma once
// Small file operations with the system's error texts.

#include <expected>
#include <filesystem>
#include <string_view>

#include "util/error_values.hpp"

namespace corva::platform {

// Writes a whole file in one call that creates or truncates it.
[[nodiscard]] std::expected<void, util::IoError> write_whole_file(const std::filesystem::path& path,
                                                                  std::string_view bytes);

// Whether the file's status can be read (symbolic links followed).
bool file_status_readable(const std::filesystem::path& path);

}  // namespace corva::platform
