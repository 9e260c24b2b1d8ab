#pragma once
// The application data folder and portable mode.
//
// `resolve_app_data_dir` is the rule itself, a function of its inputs only; `get_app_data_dir`
// feeds it the inputs of the running process.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/environment.hpp"
#include "core/errors.hpp"

namespace corva::core {

inline constexpr std::string_view DATA_FOLDER_LOG_TARGET = "corva";
inline constexpr std::string_view APP_FOLDER_NAME = "Corvane";
inline constexpr std::string_view LEGACY_APP_FOLDER_NAME = "Corva";
inline constexpr std::string_view BUILD_TREE_SUBFOLDER = "build-tree";

struct DataFolderInputs {
  const Environment& env;
  std::optional<std::filesystem::path> executable;     // the running executable, when known
  std::optional<std::filesystem::path> home;           // the user's home folder, when known
  std::optional<std::filesystem::path> portable_root;  // the process's fixed portable decision
};

// The per-user data location of an application name: $XDG_DATA_HOME (when absolute), else
// <home>/.local/share, joined with `app_name`. Nothing when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> user_data_folder(const Environment& env,
                                                                    const std::optional<std::filesystem::path>& home,
                                                                    std::string_view app_name);

// The folder rule, first match wins: CORVA_APP_DATA_DIR, portable data folder, build-tree
// run, per-user folder. Creates the chosen folder (failures ignored).
[[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> resolve_app_data_dir(
    const DataFolderInputs& inputs);

// The rule with this process's environment, executable, home folder and portable decision.
[[nodiscard]] std::expected<std::filesystem::path, core::CorvaError> get_app_data_dir();

// The running executable's path (platform::current_executable_path), when it can be read.
[[nodiscard]] std::optional<std::filesystem::path> current_executable_path();

// $HOME when set and not empty, else the account database's home folder.
[[nodiscard]] std::optional<std::filesystem::path> home_folder(const Environment& env);

namespace portable {

inline constexpr std::string_view MARKER_FILE = "portable.flag";
inline constexpr std::string_view DATA_SUBFOLDER = "data";

// The executable's folder when a regular file "portable.flag" (links followed) lies in it.
[[nodiscard]] std::optional<std::filesystem::path> detect_portable_root_dir(
    const std::optional<std::filesystem::path>& executable);
// The same for the running executable.
[[nodiscard]] std::optional<std::filesystem::path> detect_portable_root_dir();

// A portable root computed once, on first use, and never again (concurrent first callers wait).
class PortableRoot {
 public:
  using Detector = std::function<std::optional<std::filesystem::path>()>;
  explicit PortableRoot(Detector detect) : detect_(std::move(detect)) {}

  [[nodiscard]] const std::optional<std::filesystem::path>& get();

 private:
  Detector detect_;
  std::once_flag once_;
  std::optional<std::filesystem::path> root_;
};

// The process-wide root (PORTABLE_ROOT_DIR), detected from the running executable.
[[nodiscard]] const std::optional<std::filesystem::path>& portable_root_dir();

// "data" in the given root, created (failure ignored).
std::filesystem::path portable_data_dir_of(const std::filesystem::path& root);

bool is_portable_mode();
[[nodiscard]] std::optional<std::filesystem::path> get_portable_data_dir();

}  // namespace portable

}  // namespace corva::core
