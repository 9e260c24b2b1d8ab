/*
 * Picks the folder for application data and tries to create it. The running process's environment,
 * executable path, home folder and portable decision are gathered first, then one rule function
 * tries its sources in order and stops at the first match. Creation errors are dropped, so a
 * returned path doesn't prove that the folder exists. The portable root is detected once and kept,
 * so a marker file added while the process runs may go unnoticed until the next start.
 */
#include "core/data_folder.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/user_home.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::core {
namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a filesystem error from throwing; callers return the path either
// way.
void create_folder_ignoring_failure(const fs::path& folder) {
  std::error_code ignored;
  fs::create_directories(folder, ignored);
}

// A variable set to an empty string counts as unset, so it can't produce an empty path.
std::optional<fs::path> non_empty_path(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

fs::path temp_folder(const Environment& env) {
  if (auto tmpdir = non_empty_path(env.get("TMPDIR"))) return *tmpdir;
  return fs::path("/tmp");
}

// The build-tree folder when the executable runs from a "deps" folder of a build tree and
// its file name has a hyphen (a test or example binary).
std::optional<fs::path> build_tree_folder(const Environment& env, const fs::path& executable) {
  // Compares whole path components: /b/deps/app-1f matches and gives
  // <temp>/Corvane/build-tree/app-1f, while /b/mydeps/app-1f doesn't.
  bool in_deps = false;
  for (const auto& component : executable) {
    if (component == "deps") {
      in_deps = true;
      break;
    }
  }
  if (!in_deps) return std::nullopt;
  const fs::path file_name = executable.filename();
  if (file_name.native().find('-') == std::string::npos) return std::nullopt;
  return temp_folder(env) / APP_FOLDER_NAME / BUILD_TREE_SUBFOLDER / file_name;
}

bool status_readable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

std::optional<fs::path> user_data_folder(const Environment& env, const std::optional<fs::path>& home,
                                         std::string_view app_name) {
  // With XDG_DATA_HOME=/d the result is /d/Corvane; an empty or relative value falls through to
  // the home folder.
  if (auto xdg = non_empty_path(env.get("XDG_DATA_HOME")); xdg && xdg->is_absolute()) return *xdg / app_name;
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / app_name;
}

std::expected<fs::path, core::CorvaError> resolve_app_data_dir(const DataFolderInputs& inputs) {
  if (auto explicit_dir = non_empty_path(inputs.env.get("CORVA_APP_DATA_DIR"))) {
    create_folder_ignoring_failure(*explicit_dir);
    return *explicit_dir;
  }
  if (inputs.portable_root) return portable::portable_data_dir_of(*inputs.portable_root);
  if (inputs.executable) {
    if (auto folder = build_tree_folder(inputs.env, *inputs.executable)) {
      create_folder_ignoring_failure(*folder);
      return *folder;
    }
  }
  auto user_folder = user_data_folder(inputs.env, inputs.home, APP_FOLDER_NAME);
  // The capitalised Config factory builds the error without logging it.
  if (!user_folder) return std::unexpected(core::CorvaError::Config("Cannot determine application directories"));
  // An existing folder under the older name is only reported in the log; its path is never
  // returned and nothing is moved.
  if (auto legacy = user_data_folder(inputs.env, inputs.home, LEGACY_APP_FOLDER_NAME);
      legacy && status_readable(*legacy)) {
    util::log::info(DATA_FOLDER_LOG_TARGET, "Legacy app-data directory detected on macOS (ignored): {}. Using {}",
                    util::debug_path(*legacy), util::debug_path(*user_folder));
  }
  create_folder_ignoring_failure(*user_folder);
  return *user_folder;
}

std::optional<fs::path> current_executable_path() {
  auto path = platform::current_executable_path();
  if (!path || path->empty()) return std::nullopt;
  return *path;
}

std::optional<fs::path> home_folder(const Environment& env) {
  if (auto home = non_empty_path(env.get("HOME"))) return *home;
  return platform::account_home_folder();
}

std::expected<fs::path, core::CorvaError> get_app_data_dir() {
  const Environment& env = process_environment();
  return resolve_app_data_dir(DataFolderInputs{
      .env = env,
      .executable = current_executable_path(),
      .home = home_folder(env),
      .portable_root = portable::portable_root_dir(),
  });
}

namespace portable {

std::optional<fs::path> detect_portable_root_dir(const std::optional<fs::path>& executable) {
  if (!executable) return std::nullopt;
  fs::path folder = executable->parent_path();
  // A bare file name has no parent; without this check the marker would be looked up in the
  // current directory.
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(folder / MARKER_FILE, ec)) return std::nullopt;
  return folder;
}

std::optional<fs::path> detect_portable_root_dir() { return detect_portable_root_dir(current_executable_path()); }

const std::optional<fs::path>& PortableRoot::get() {
  // If the detector throws, call_once stays unfinished and the next caller runs it again.
  std::call_once(once_, [this] { root_ = detect_(); });
  return root_;
}

const std::optional<fs::path>& portable_root_dir() {
  static PortableRoot root([] { return detect_portable_root_dir(); });
  return root.get();
}

fs::path portable_data_dir_of(const fs::path& root) {
  fs::path folder = root / DATA_SUBFOLDER;
  create_folder_ignoring_failure(folder);
  return folder;
}

bool is_portable_mode() { return portable_root_dir().has_value(); }

// Tries to create the folder again on each call in portable mode, which also restores one deleted
// meanwhile.
std::optional<fs::path> get_portable_data_dir() {
  const auto& root = portable_root_dir();
  if (!root) return std::nullopt;
  return portable_data_dir_of(*root);
}

}  // namespace portable

}  // namespace corva::core
