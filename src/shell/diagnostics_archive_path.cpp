/*
 * Decides whether a path names an exported archive by comparing canonical paths. The folder and
 * the target are both resolved first, so links and ".." are gone before their places are compared.
 */
#include "shell/diagnostics_archive_path.hpp"

#include <system_error>

#include "shell/diagnostics_commands.hpp"

namespace corva::shell::diagnostics {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

bool is_regular_file_entry(const fs::path& path) {
  std::error_code ec;
  // With an error code the check does not throw; a failed look-up counts as no regular file.
  return fs::is_regular_file(path, ec);
}

}  // namespace

std::expected<ExportedArchive, std::string> resolve_exported_archive(const DiagnosticsEnvironment& env,
                                                                     const fs::path& path, FolderItself folder_itself) {
  auto folder_path = diagnostics_folder(env);
  if (!folder_path) return std::unexpected(folder_path.error());
  const auto refused = std::unexpected(std::string(NOT_AN_EXPORTED_ARCHIVE_ERROR));
  const auto folder = resolved(*folder_path);
  const auto target = resolved(path);
  // A folder or target that cannot be resolved, for instance because it is missing, gives the same
  // refusal as a wrong path.
  if (!folder || !target) return refused;
  if (*target == *folder) {
    if (folder_itself == FolderItself::Accepted) return ExportedArchive{*folder, std::nullopt};
    return refused;
  }
  // The parent must be the folder itself, so an archive in a subfolder is refused. The extension
  // is compared with case, so "a.ZIP" is refused too.
  if (target->parent_path() != *folder || target->extension() != ".zip" || !is_regular_file_entry(*target))
    return refused;
  // Hands back the resolved path that was checked, not the one passed in.
  return ExportedArchive{*folder, *target};
}

}  // namespace corva::shell::diagnostics
