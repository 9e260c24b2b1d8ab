#pragma once
// Replacing a file's content so that readers see either the old or the new bytes: the
// bytes go to a temporary file in the same folder, are flushed, and the temporary file is
// renamed over the target.

#include <expected>
#include <filesystem>
#include <string_view>

#include "util/error_values.hpp"

namespace corva::settings {

// Keeps the mode of an existing target (0644 for a new one).
std::expected<void, util::IoError> replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

// The whole file's bytes.
std::expected<std::string, util::IoError> read_file_bytes(const std::filesystem::path& path);

}  // namespace corva::settings
