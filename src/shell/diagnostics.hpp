#pragma once
// What the diagnostics commands need of the running application: the data and log folders,
// the settings loader, the clock, the child-process runner, the process id, the export
// counter, the home folders to redact and the mail configuration. `process_diagnostics_environment`
// fills it for the running process; tests fill it by hand.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "shell/redaction.hpp"
#include "util/clock.hpp"
#include "util/process.hpp"

namespace corva::shell::diagnostics {

inline constexpr std::string_view LOG_TARGET = "corva_vexa_lib::logging";

inline constexpr std::string_view DIAGNOSTICS_FOLDER_NAME = "diagnostics";
inline constexpr std::string_view BACKEND_STATUS_FILE_NAME = "backend-runtime-status.json";
inline constexpr std::string_view SUMMARY_ENTRY_NAME = "summary.json";
inline constexpr std::string_view FALLBACK_LOG_ENTRY_NAME = "app.log";

#ifdef __APPLE__
inline constexpr std::string_view PLATFORM_NAME = "macos";
#else
inline constexpr std::string_view PLATFORM_NAME = "linux";
#endif

inline constexpr std::string_view MAIL_SUBJECT = "Corvane Diagnostics Report";
inline constexpr std::string_view DEFAULT_SUPPORT_ADDRESS = "support@corvane.app";
inline constexpr std::string_view MAIL_PROGRAM = "xdg-email";
// How long the mail hand-off is waited for. A mail program that ends before with a failure
// brings the mailto fall-back; one still running then has handed over (it may be the mail client
// itself) and is left running.
inline constexpr auto MAIL_TIME_LIMIT = std::chrono::seconds(5);
// The opener is not waited for; it is still killed when it runs longer than this.
inline constexpr auto OPEN_TIME_LIMIT = std::chrono::seconds(30);

using PathResult = std::expected<std::filesystem::path, std::string>;
using PathSource = std::function<PathResult()>;

// The export counter of the running process: each export that names its archive takes one.
std::atomic<std::uint64_t>& diagnostics_bundle_counter();

struct DiagnosticsEnvironment {
  PathSource app_data_dir;      // the application data folder, or its error's text
  PathSource log_dir;           // the "logs" folder, created when missing
  PathSource current_log_file;  // today's log file in it (the file need not exist)
  // A fresh load of the settings file; nothing when the loader reports an error.
  std::function<std::optional<core::AppSettings>()> load_settings;
  const util::Clock* clock = nullptr;
  util::ProcessRunner* runner = nullptr;
  std::int64_t process_id = 0;
  std::atomic<std::uint64_t>* export_counter = nullptr;
  redaction::HomeFolders home_folders;
  std::string app_version;
  std::string support_address = std::string(DEFAULT_SUPPORT_ADDRESS);
  std::string open_program;  // hands a folder or an address to the desktop
  std::string mail_program = std::string(MAIL_PROGRAM);
  std::chrono::milliseconds mail_wait = MAIL_TIME_LIMIT;
};

// The running process's forms; the log folders come from the logging module.
DiagnosticsEnvironment process_diagnostics_environment(PathSource log_dir, PathSource current_log_file,
                                                       std::string app_version);

// "diagnostics" in the application data folder (not created).
[[nodiscard]] PathResult diagnostics_folder(const DiagnosticsEnvironment& env);

}  // namespace corva::shell::diagnostics
