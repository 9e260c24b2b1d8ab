#pragma once
// The command `download_model` and its detached task: a model file fetched over HTTPS into the
// models folder through a ".part" file, with progress events per chunk and up to three attempts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "commands/history_commands.hpp"
#include "commands/model_catalogue.hpp"
#include "platform/net/https_client.hpp"
#include "platform/webview_shell.hpp"
#include "util/clock.hpp"

namespace corva::commands::content_commands {

inline constexpr int DOWNLOAD_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds FIRST_RETRY_DELAY{1200};
inline constexpr std::uint64_t PAUSE_EVERY_BYTES = 1024 * 1024;
inline constexpr std::chrono::milliseconds PAUSE{10};

struct ModelSizes {
  std::uint64_t minimum_existing;
  std::uint64_t expected;
  std::uint64_t trusted_content_length_limit;  // expected + expected / 10
};

// The catalogue's sizes of "Small" and "Turbo" (exact text); nothing for any other id.
[[nodiscard]] std::optional<ModelSizes> model_sizes(std::string_view model_id);

// The sizes a model file of an id may have: a catalogue entry's own minimum and trusted bound;
// for any other id the smallest minimum and the largest bound of the catalogue, since whatever
// it names must still be a model. An existing file counts from the minimum on, and a download
// ends in the target only when its body stays within both.
struct ModelBodyBounds {
  std::uint64_t minimum;
  std::uint64_t maximum;
  bool operator==(const ModelBodyBounds&) const = default;
};
[[nodiscard]] ModelBodyBounds model_body_bounds(std::string_view model_id);
// The size percentages are computed against, before any byte arrived.
std::uint64_t progress_total(std::string_view model_id, std::uint64_t content_length);
std::uint32_t progress_percentage(std::uint64_t downloaded, std::uint64_t total);

// The targets being downloaded now; a second download of one of them is refused.
class ActiveDownloads : public std::enable_shared_from_this<ActiveDownloads> {
 public:
  // Nothing when the target is taken already; the token frees it when the last copy goes.
  std::shared_ptr<void> claim(const std::filesystem::path& target);

 private:
  std::mutex mutex_;
  std::set<std::filesystem::path> targets_;
};

struct DownloadEnvironment {
  std::function<std::expected<std::filesystem::path, std::string>()> models_directory;
  platform::HttpsOptions http;
  // The retry delays and the pauses after each MiB.
  std::shared_ptr<util::Sleeper> sleeper;
  // Starts the detached task (on the async runtime).
  std::function<void(std::function<void()>)> spawn;
  std::shared_ptr<ActiveDownloads> active = std::make_shared<ActiveDownloads>();
  std::function<ModelBodyBounds(std::string_view model_id)> body_bounds = model_body_bounds;
  // Why a whole existing file does not load (it is downloaded again), nothing when it loads
  // (unset: not checked).
  std::function<std::optional<std::string>(const std::filesystem::path&)> model_file_problem;

  // The models folder of the data folder, the client without a whole-request bound but with
  // the stall limit, real sleeps, a detached thread of its own per download.
  static DownloadEnvironment system();
};

// The process-wide environment of the command (system() until configured).
void configure_model_downloads(DownloadEnvironment env);
std::shared_ptr<const DownloadEnvironment> model_download_environment();

// The command: checks, starts the task and replies at once. `app` outlives the task.
[[nodiscard]] std::expected<void, std::string> download_model(platform::WebviewShell& app,
                                                              const DownloadEnvironment& env, std::string_view model_id,
                                                              std::string_view url, std::string_view filename);

// The task: up to three attempts, then "model-download-complete" or "model-download-error".
void download_file_with_progress_with_retry(platform::WebviewShell& app, const DownloadEnvironment& env,
                                            const std::string& model_id, const std::string& url,
                                            const std::filesystem::path& target);

// One attempt.
[[nodiscard]] std::expected<void, std::string> download_file_with_progress(platform::WebviewShell& app,
                                                                           const DownloadEnvironment& env,
                                                                           const std::string& model_id,
                                                                           const std::string& url,
                                                                           const std::filesystem::path& target);

}  // namespace corva::commands::content_commands
