#pragma once
// Page-supplied archive paths: only an archive that lies directly in our own diagnostics
// folder (symbolic links resolved) is accepted, so a page cannot have any other file attached
// or opened.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/diagnostics.hpp"

namespace corva::shell::diagnostics {

struct ExportedArchive {
  std::filesystem::path folder;                  // the diagnostics folder, links resolved
  std::optional<std::filesystem::path> archive;  // the archive, links resolved; none for the folder itself
};

enum class FolderItself { Refused, Accepted };

// The path must already be known to exist. Fails with the data folder's error text, or with
// NOT_AN_EXPORTED_ARCHIVE_ERROR for anything but a regular ".zip" file in the diagnostics
// folder (or that folder itself, when accepted).
[[nodiscard]] std::expected<ExportedArchive, std::string> resolve_exported_archive(const DiagnosticsEnvironment& env,
                                                                                   const std::filesystem::path& path,
                                                                                   FolderItself folder_itself);

}  // namespace corva::shell::diagnostics
