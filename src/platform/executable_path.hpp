#pragma once
// The path of the running executable.

#include <expected>
#include <filesystem>

#include "util/error_values.hpp"

namespace corva::platform {

[[nodiscard]] std::expected<std::filesystem::path, util::IoError> current_executable_path();

}  // namespace corva::platform
