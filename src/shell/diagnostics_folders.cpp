// Opening the diagnostics folder of an exported archive and the log folder with the desktop's
// opener: not waited for, exit status not read.

#include <system_error>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "shell/diagnostics_archive_path.hpp"
#include "shell/diagnostics_commands.hpp"
#include "util/unicode.hpp"

namespace corva::shell::diagnostics {
namespace {

namespace fs = std::filesystem;

util::ProcessRequest open_request(const DiagnosticsEnvironment& env, const fs::path& folder) {
  util::ProcessRequest request(env.open_program, {folder.string()});
  request.wait = false;
  request.time_limit = OPEN_TIME_LIMIT;
  return request;
}

}  // namespace

// An empty and a missing path get their own error texts before resolve_exported_archive decides
// whether the path is accepted. Only the archive's folder is used afterwards, so
// FolderItself::Accepted is enough here, while the mail command needs the file to attach and
// passes Refused.
std::expected<void, std::string> open_exported_diagnostics_folder(const DiagnosticsEnvironment& env,
                                                                  std::string_view path) {
  // The checks below all use the trimmed text, so a path of spaces alone counts as empty.
  const std::string_view trimmed = util::trim(path);
  if (trimmed.empty()) return std::unexpected(std::string(EMPTY_FOLDER_PATH_ERROR));
  if (!platform::file_status_readable(fs::path(trimmed)))
    return std::unexpected(std::string(FOLDER_PATH_NOT_FOUND_ERROR));
  auto archive = resolve_exported_archive(env, fs::path(trimmed), FolderItself::Accepted);
  if (!archive) return std::unexpected(std::move(archive.error()));
  // The folder is opened, never the file itself.
  if (auto started = env.runner->run(open_request(env, archive->folder)); !started)
    return std::unexpected(fmt::format("Failed to open diagnostics folder: {}", started.error().display()));
  return {};
}

// The folder comes from the environment and not from the page, so no path check runs before it
// goes to the opener. Errors from log_dir and the runner are returned without an added prefix.
std::expected<void, std::string> open_log_directory(const DiagnosticsEnvironment& env) {
  auto folder = env.log_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (auto started = env.runner->run(open_request(env, *folder)); !started)
    return std::unexpected(started.error().display());
  return {};
}

}  // namespace corva::shell::diagnostics
