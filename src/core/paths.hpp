#pragma once
// Path services of the settings: the models folder and opening the settings file in the
// user's editor.

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/errors.hpp"
#include "util/process.hpp"

namespace corva::core::paths {

inline constexpr std::string_view LOG_TARGET = "corva::settings::paths";
inline constexpr std::string_view MODELS_FOLDER_NAME = "models";

// Creates the settings file from the defaults when it is missing, then starts the desktop's opener
// (platform::system_desktop_traits) with the path as its only argument (no wait, output not read).
[[nodiscard]] std::expected<void, core::CorvaError> open_settings_file_in(const std::filesystem::path& folder,
                                                                          util::ProcessRunner& runner);
[[nodiscard]] std::expected<void, core::CorvaError> open_settings_file();

// "models" in the folder, created with its parents.
[[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> models_directory_in(
    const std::filesystem::path& folder);
[[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> get_models_directory();

}  // namespace corva::core::paths
