#pragma once
// The page commands of the Diagnostics tab and the log folder, as plain functions: the command
// table decodes the arguments, calls these with the running process's environment and turns
// the result into the reply (the archive path as a string, or null) or the error text.

#include <expected>
#include <string>
#include <string_view>

#include "shell/diagnostics.hpp"

namespace corva::shell::diagnostics {

inline constexpr std::string_view EMPTY_EMAIL_PATH_ERROR = "Diagnostics path is empty. Export diagnostics first.";
inline constexpr std::string_view EMAIL_ARCHIVE_NOT_FOUND_ERROR = "Diagnostics archive not found. Please export again.";
inline constexpr std::string_view EMPTY_FOLDER_PATH_ERROR = "Exported diagnostics path is empty.";
inline constexpr std::string_view FOLDER_PATH_NOT_FOUND_ERROR = "Exported diagnostics path does not exist.";
inline constexpr std::string_view NOT_AN_EXPORTED_ARCHIVE_ERROR =
    "Diagnostics path must name an exported archive in the diagnostics folder.";

// "export_diagnostics_bundle": writes a new archive and replies its full path.
[[nodiscard]] std::expected<std::string, std::string> export_diagnostics_bundle(const DiagnosticsEnvironment& env);

// "prepare_diagnostics_email" {path}: opens a new mail message to support that names the archive.
[[nodiscard]] std::expected<void, std::string> prepare_diagnostics_email(const DiagnosticsEnvironment& env,
                                                                         std::string_view path);

// "open_exported_diagnostics_folder" {path}: opens the diagnostics folder that holds the archive.
[[nodiscard]] std::expected<void, std::string> open_exported_diagnostics_folder(const DiagnosticsEnvironment& env,
                                                                                std::string_view path);

// "open_log_directory": hands the log folder to the desktop's opener.
[[nodiscard]] std::expected<void, std::string> open_log_directory(const DiagnosticsEnvironment& env);

}  // namespace corva::shell::diagnostics
