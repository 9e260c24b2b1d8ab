// The running user's home folders for the home-folder redaction rule.

#include <system_error>

#include "core/data_folder.hpp"
#include "core/environment.hpp"
#include "shell/redaction.hpp"

namespace corva::shell::redaction {
namespace {

namespace fs = std::filesystem;

// The absolute path without "." or ".." parts and without a trailing slash; nothing for a
// relative path or the root.
std::optional<std::string> normal_form(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text == "/") return std::nullopt;
  return text;
}

void add_unique(HomeFolders& homes, std::optional<std::string> path) {
  if (!path) return;
  for (const std::string& known : homes.paths) {
    if (known == *path) return;
  }
  homes.paths.push_back(std::move(*path));
}

}  // namespace

HomeFolders running_user_home_folders() {
  HomeFolders homes;
  const auto home = core::home_folder(core::process_environment());
  if (!home) return homes;
  add_unique(homes, normal_form(*home));
  std::error_code ec;
  const fs::path resolved = fs::canonical(*home, ec);
  if (!ec) add_unique(homes, normal_form(resolved));
  return homes;
}

}  // namespace corva::shell::redaction
