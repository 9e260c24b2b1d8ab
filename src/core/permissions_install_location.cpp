// Where the running application lives: its bundle, and whether that place is stable.

#include <string>
#include <system_error>
#include <vector>

#include "core/permissions.hpp"
#include "util/utf8.hpp"

namespace corva::core::permissions {
namespace {

using util::lossy_text;

// Path components as compared for equality: repeated separators, trailing separators and
// inner "." components do not count.
std::vector<std::string> comparable_components(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  bool first = true;
  for (const auto& element : path) {
    const std::string& text = element.native();
    // A trailing separator yields an empty element, which is dropped.
    // "/Applications/./Corvane.app/" becomes "/", "Applications", "Corvane.app", while a leading
    // "." is kept and ".." is not resolved.
    const bool skip = text.empty() || (text == "." && !first);
    first = false;
    if (!skip) parts.push_back(text);
  }
  return parts;
}

}  // namespace

std::optional<std::filesystem::path> app_bundle_containing(const std::filesystem::path& executable) {
  std::filesystem::path current = executable;
  while (!current.empty()) {
    // "/Applications/Corvane.app/Contents/MacOS/x" climbs three levels before it matches. A folder
    // named just ".app" does not match, because a leading dot starts a stem and not an extension.
    if (current.has_stem() && current.extension().native() == ".app") return current;
    std::filesystem::path parent = current.parent_path();
    // The root is its own parent, so without this test an absolute path outside a bundle would
    // loop forever. A relative path ends by becoming empty.
    if (parent == current) break;
    current = std::move(parent);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> current_app_bundle_path(const PermissionsPlatform& platform) {
  const auto executable = platform.executable_path();
  if (!executable) return std::nullopt;
  return app_bundle_containing(*executable);
}

bool is_transient_location(const std::filesystem::path& path) {
  const std::string text = lossy_text(path);
  // The first marker counts only at the start of the path, the second anywhere in it.
  return text.starts_with("/Volumes/") || text.find("/AppTranslocation/") != std::string::npos;
}

InstallKind install_kind(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  std::error_code ignored;
  // For "/usr/bin/x" this looks for the entry under "/usr/share/applications". A lookup error
  // reads as absent, so the next test gets its turn.
  if (folder.filename() == "bin" && std::filesystem::exists(folder.parent_path() / INSTALLED_DESKTOP_ENTRY, ignored))
    return InstallKind::Installed;
  if (std::filesystem::exists(folder / "CMakeCache.txt", ignored)) return InstallKind::BuildTree;
  return InstallKind::Elsewhere;
}

bool is_preferred_install_path(const std::filesystem::path& path) {
  return comparable_components(path) == comparable_components(std::filesystem::path(PREFERRED_INSTALL_PATH));
}

}  // namespace corva::core::permissions
