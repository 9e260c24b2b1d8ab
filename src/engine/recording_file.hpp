#pragma once
// Low-level file access shared by the recording writers and the WAV reader: opening files
// and error texts in the operating system's wording.

#include <expected>
#include <filesystem>
#include <string>

#include "util/file_descriptor.hpp"

namespace corva::engine {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

enum class OpenMode {
  CreateOrTruncate,  // replace whatever is there
  CreateNew,         // fail with EEXIST when the name is taken
  ReadOnly,
};

// The descriptor, or the errno of the failed open.
[[nodiscard]] std::expected<util::UniqueFd, int> open_file(const std::filesystem::path& path, OpenMode mode);

}  // namespace corva::engine
