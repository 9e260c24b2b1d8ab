/*
 * Works on two things beneath the application data folder: the settings file, which is handed to
 * the desktop's opener, and the models directory. The functions without a folder parameter look up
 * the data folder and pass it to the `_in` forms, which do the work on whatever folder they are
 * given. A failed lookup is returned before anything is created or started.
 */
#include "core/paths.hpp"

#include <system_error>

#include "core/data_folder.hpp"
#include "core/settings.hpp"
#include "core/settings_file.hpp"
#include "platform/desktop_traits.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::core::paths {
namespace {

namespace fs = std::filesystem;

// Any entry whose status can be read passes, whatever its type. Links are followed, so a dangling
// link counts as missing.
bool status_readable(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

}  // namespace

std::expected<void, core::CorvaError> open_settings_file_in(const fs::path& folder, util::ProcessRunner& runner) {
  const fs::path path = folder / SETTINGS_FILE_NAME;
  if (!status_readable(path)) {
    if (auto saved = save_settings_to(AppSettings::defaults(), folder); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  util::ProcessRequest request;
  request.program = std::string(platform::system_desktop_traits().open_program);
  request.args = {path.string()};
  // Without waiting, success means that the opener was started, not that an editor showed the
  // file.
  request.wait = false;
  request.time_limit = std::nullopt;
  if (auto started = runner.run(request); !started) {
    return std::unexpected(core::CorvaError::platform("Failed to open editor: " + started.error().display()));
  }
  util::log::info(LOG_TARGET, "[SETTINGS] Opened settings file: {}", util::debug_path(path));
  return {};
}

std::expected<void, core::CorvaError> open_settings_file() {
  auto folder = get_app_data_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return open_settings_file_in(*folder, util::system_process_runner());
}

std::expected<fs::path, core::CorvaError> models_directory_in(const fs::path& folder) {
  fs::path models = folder / MODELS_FOLDER_NAME;
  std::error_code ec;
  fs::create_directories(models, ec);
  // A directory that already exists sets no error, so repeated calls succeed.
  if (ec) {
    return std::unexpected(core::CorvaError::settings("Failed to create models directory: " +
                                                      util::IoError::from_errno(ec.value()).display()));
  }
  return models;
}

std::expected<fs::path, core::CorvaError> get_models_directory() {
  auto folder = get_app_data_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  return models_directory_in(*folder);
}

}  // namespace corva::core::paths
