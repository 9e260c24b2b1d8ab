/*
 * Fetches a model file in the background and tells the page how it goes. The command checks the
 * request, claims the target path and either reports a usable file at once or spawns a task that
 * holds the claim until it ends. The task runs attempts with growing delays; each streams the body
 * into a temporary file, checks its length and renames it onto the target. Size bounds from the
 * catalogue decide both whether an existing file is kept and whether a new body is accepted.
 * Threads share the environment and the set of claimed targets, each behind its own mutex.
 */
#include "commands/model_download.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>

#include <fmt/format.h>

#include "commands/model_file_check.hpp"
#include "core/paths.hpp"
#include "platform/durable_file.hpp"
#include "util/log.hpp"

namespace corva::commands::content_commands {
namespace {

using platform::PageJson;
using util::IoError;
using util::IoErrorKind;

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 names, would be
// negative and count as below 0x20.
bool has_control_character(std::string_view name) {
  return std::ranges::any_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !has_control_character(name);
}

// The name of a download's temporary file: another download is writing it.
bool temporary_file_name(std::string_view name) { return name.ends_with(".part"); }

void send(platform::WebviewShell& app, std::string_view event, const PageJson& payload) {
  (void)app.emit(event, payload);  // a failed send changes nothing
}

void send_progress(platform::WebviewShell& app, const std::string& model_id, std::uint64_t downloaded,
                   std::uint64_t total, std::uint32_t percentage) {
  PageJson payload = PageJson::object();
  payload["downloaded"] = downloaded;
  payload["model_id"] = model_id;
  payload["percentage"] = percentage;
  payload["total"] = total;
  send(app, "model-download-progress", payload);
}

// Removes a file; NotFound counts as done.
std::expected<void, IoError> remove_if_present(const std::filesystem::path& path) {
  auto removed = platform::remove_file(path);
  if (!removed && removed.error().kind == IoErrorKind::NotFound) return {};
  return removed;
}

// Splits at 500 only, so it relies on the caller passing a status from 400 to 599: 404 gives
// "client error", 503 "server error".
std::string status_text(long status, std::string_view url) {
  const std::string_view kind = status < 500 ? "client error" : "server error";
  return fmt::format("HTTP status {} ({}) for url ({})", kind, status, url);
}

}  // namespace

// The upper limit leaves a tenth above the expected size. For Small that is 199229440 + 19922944 =
// 219152384 bytes.
std::optional<ModelSizes> model_sizes(std::string_view model_id) {
  const ModelEntry* entry = find_model(model_id);
  if (entry == nullptr) return std::nullopt;
  const std::uint64_t expected = entry->expected_size_bytes;
  return ModelSizes{entry->minimum_size_bytes, expected, expected + expected / 10};
}

ModelBodyBounds model_body_bounds(std::string_view model_id) {
  if (const auto sizes = model_sizes(model_id)) return {sizes->minimum_existing, sizes->trusted_content_length_limit};
  // The start values lose to the first entry, so the loop ends with the true extremes: Small's
  // minimum of 157286400 and Turbo's limit of 662070886 bytes. An empty catalogue would leave a
  // range that no size fits.
  ModelBodyBounds any{UINT64_MAX, 0};
  for (const ModelEntry& entry : model_catalogue()) {
    // The id comes from the catalogue itself, so model_sizes has a value here.
    const auto sizes = *model_sizes(entry.id);
    any.minimum = std::min(any.minimum, sizes.minimum_existing);
    any.maximum = std::max(any.maximum, sizes.trusted_content_length_limit);
  }
  return any;
}

// For Small, a length of 0 or of 300000000 is replaced by 199229440, while 190000000 is kept. An
// unknown id has no expected size, so its length is returned as it is, and 0 then means that the
// total is unknown.
std::uint64_t progress_total(std::string_view model_id, std::uint64_t content_length) {
  const auto sizes = model_sizes(model_id);
  if (!sizes) return content_length;
  if (content_length == 0 || content_length > sizes->trusted_content_length_limit) return sizes->expected;
  return content_length;
}

// The fraction is cut, not rounded: 199 of 200 bytes give 99, so 100 appears only when the total
// is reached. An unknown total of 0 gives 0 instead of a division by zero.
std::uint32_t progress_percentage(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  const double share = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  return share >= 100.0 ? 100u : static_cast<std::uint32_t>(share);
}

// The caller gets an opaque token whose destructor frees the target, so each way out of the
// command or the task releases it without a call. shared_from_this needs the object to be owned by
// a shared_ptr already, as DownloadEnvironment does.
std::shared_ptr<void> ActiveDownloads::claim(const std::filesystem::path& target) {
  struct Claim {
    Claim(std::shared_ptr<ActiveDownloads> owner, std::filesystem::path target)
        : owner(std::move(owner)), target(std::move(target)) {}
    // A second copy would erase the target when it died, while the first still stood for a running
    // download.
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    // Takes the same mutex as claim, so the last token must not be dropped by a thread that holds
    // it.
    ~Claim() {
      std::lock_guard release(owner->mutex_);
      owner->targets_.erase(target);
    }
    // Keeps the set alive for as long as a token exists, even when the environment that made it is
    // gone.
    std::shared_ptr<ActiveDownloads> owner;
    std::filesystem::path target;
  };
  {
    std::lock_guard lock(mutex_);
    // The insert is both test and claim in one step under the lock, so of two callers with the
    // same path just one gets a token. Paths are compared by their components, not by the file
    // they lead to.
    if (!targets_.insert(target).second) return nullptr;
  }
  return std::make_shared<Claim>(shared_from_this(), target);
}

DownloadEnvironment DownloadEnvironment::system() {
  DownloadEnvironment env;
  env.models_directory = []() -> std::expected<std::filesystem::path, std::string> {
    auto folder = core::paths::get_models_directory();
    if (!folder) return std::unexpected(folder.error().display());
    return *folder;
  };
  // A slow line may take long over a whole model; only a stalled transfer ends an attempt.
  env.http.total_timeout = std::chrono::milliseconds::zero();
  env.http.stall = platform::TRANSFER_STALL_LIMIT;
  // The deleter does nothing because the sleeper is only borrowed from thread_sleeper and must not
  // be deleted here.
  env.sleeper = std::shared_ptr<util::Sleeper>(&util::thread_sleeper(), [](util::Sleeper*) {});
  // A thread of its own: a transfer of many minutes holds none of the async runtime's threads.
  env.spawn = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
  env.model_file_problem = commands::model_file_problem;
  return env;
}

namespace {
std::mutex environment_mutex;
// The slot is built on first use, and both functions that touch it hold environment_mutex while
// they do.
std::shared_ptr<const DownloadEnvironment>& environment_slot() {
  static std::shared_ptr<const DownloadEnvironment> slot =
      std::make_shared<const DownloadEnvironment>(DownloadEnvironment::system());
  return slot;
}
}  // namespace

// Replaces the pointer and leaves the old object unchanged, so whoever fetched the earlier
// environment goes on with it.
void configure_model_downloads(DownloadEnvironment env) {
  std::lock_guard lock(environment_mutex);
  environment_slot() = std::make_shared<const DownloadEnvironment>(std::move(env));
}

std::shared_ptr<const DownloadEnvironment> model_download_environment() {
  std::lock_guard lock(environment_mutex);
  return environment_slot();
}

// Returns an error only for what fails before the task starts; later failures reach the page as
// events. Success means that the file was already there or that the task was spawned, not that the
// download is done.
std::expected<void, std::string> download_model(platform::WebviewShell& app, const DownloadEnvironment& env,
                                                std::string_view model_id, std::string_view url,
                                                std::string_view filename) {
  util::log::info(LOG_TARGET, "[VEXA] download_model called: {}", model_id);
  auto folder = env.models_directory();
  if (!folder) return std::unexpected("Failed to get models directory: " + folder.error());
  std::error_code created;
  std::filesystem::create_directories(*folder, created);
  if (created)
    return std::unexpected("Failed to create models directory: " + IoError::from_errno(created.value()).display());
  // The name is joined to the models folder below, and a slash or ".." in it would lead out of
  // that folder.
  if (!plain_file_name(filename))
    return std::unexpected(fmt::format("Invalid model file name '{}': it must be a plain file name", filename));
  if (temporary_file_name(filename))
    return std::unexpected(
        fmt::format("Invalid model file name '{}': it is the name of a download's temporary file", filename));
  if (!platform::is_https_address(url))
    return std::unexpected(fmt::format("Refused to download {}: only https addresses are allowed", url));

  const std::filesystem::path target = *folder / std::string(filename);
  // Claimed before the disk is looked at, since the steps below may delete the target and its
  // temporary file, which a running download of the same target could be using. An early return
  // frees the claim again.
  auto claim = env.active->claim(target);
  if (!claim) return std::unexpected(fmt::format("A download of '{}' is already running", target.string()));

  struct stat status {};
  if (::stat(target.c_str(), &status) == 0) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const auto minimum = env.body_bounds(model_id).minimum;
    if (size >= minimum) {
      const auto problem = env.model_file_problem ? env.model_file_problem(target) : std::nullopt;
      if (!problem) {
        // The page gets the same event as after a real download and needs no separate case for a
        // file that was already present.
        send(app, "model-download-complete", PageJson(std::string(model_id)));
        util::log::info(LOG_TARGET, "Model {} is already present ({} bytes), skipping download", model_id, size);
        return {};
      }
      // The new file replaces it when its whole body has arrived.
      util::log::warn(LOG_TARGET, "Existing model file '{}' does not load ({}). Re-downloading.", target.string(),
                      *problem);
    } else {
      util::log::warn(LOG_TARGET,
                      "Existing model file '{}' is too small ({} bytes, expected at least {}). Re-downloading.",
                      target.string(), size, minimum);
      // A file that is too short is deleted before the download starts, unlike a full-sized one
      // that does not load, which stays until the rename.
      if (auto removed = platform::remove_file(target); !removed)
        return std::unexpected(
            fmt::format("Failed to remove incomplete model file '{}': {}", target.string(), removed.error().display()));
    }
  } else if (errno != ENOENT) {
    return std::unexpected("Failed to read existing model metadata: " + IoError::last_os_error().display());
  }

  const auto temporary = temporary_download_path(target);
  if (auto removed = remove_if_present(temporary); !removed)
    util::log::warn(LOG_TARGET, "Failed to remove stale temporary model file '{}': {}", temporary.string(),
                    removed.error().display());

  // The task outlives this call, so the texts behind the string views are copied, and so is the
  // environment, whose sleeper and set of targets stay shared. Only app is held by reference. The
  // claim is not used in the body: it is captured so that the target stays taken until the task
  // object is destroyed.
  env.spawn([&app, env, claim = std::move(claim), id = std::string(model_id), address = std::string(url), target] {
    download_file_with_progress_with_retry(app, env, id, address, target);
  });
  return {};
}

void download_file_with_progress_with_retry(platform::WebviewShell& app, const DownloadEnvironment& env,
                                            const std::string& model_id, const std::string& url,
                                            const std::filesystem::path& target) {
  // The same function names the file here, in the command and in each attempt, so all three mean
  // the same path.
  const auto temporary = temporary_download_path(target);
  for (int attempt = 1;; ++attempt) {
    auto done = download_file_with_progress(app, env, model_id, url, target);
    if (done) {
      send(app, "model-download-complete", PageJson(model_id));
      util::log::info(LOG_TARGET, "Model {} downloaded successfully", model_id);
      return;
    }
    // The partial file goes after each failure, so the next attempt starts from the first byte and
    // progress falls back. A failed removal is only logged, and the retry still takes place.
    if (auto removed = remove_if_present(temporary); !removed)
      util::log::warn(LOG_TARGET, "Failed to remove temporary model file '{}': {}", temporary.string(),
                      removed.error().display());
    // The page hears of an error only after the last attempt; earlier failures go to the log
    // alone. The last one returns before the delay, so nothing waits for a retry that will not
    // come.
    if (attempt == DOWNLOAD_ATTEMPTS) {
      PageJson payload = PageJson::object();
      payload["error"] = done.error();
      payload["model_id"] = model_id;
      send(app, "model-download-error", payload);
      util::log::error(LOG_TARGET, "Failed to download model {}: {}", model_id, done.error());
      return;
    }
    // The delay doubles: 1200 ms after the first failure and 2400 ms after the second.
    const auto delay = FIRST_RETRY_DELAY * (1 << (attempt - 1));
    util::log::warn(LOG_TARGET, "Model {} download attempt {}/{} failed: {}. Retrying in {} ms", model_id, attempt,
                    DOWNLOAD_ATTEMPTS, done.error(), delay.count());
    env.sleeper->sleep_for(delay);
  }
}

std::expected<void, std::string> download_file_with_progress(platform::WebviewShell& app,
                                                             const DownloadEnvironment& env,
                                                             const std::string& model_id, const std::string& url,
                                                             const std::filesystem::path& target) {
  const auto temporary = temporary_download_path(target);
  // Empty until the response head has been accepted, so an error status creates no file. The chunk
  // handler writes through it and depends on the head handler having run first.
  std::optional<platform::DurableFile> file;
  std::uint64_t content_length = 0;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
  const bool small = model_id == "Small";
  const auto bounds = env.body_bounds(model_id);

  auto fetched = platform::https_get(
      url, env.http,
      [&](const platform::ResponseHead& head) -> std::expected<void, std::string> {
        if (head.status >= 400 && head.status <= 599) return std::unexpected(status_text(head.status, url));
        // A missing length becomes 0, which progress_total treats as unknown.
        content_length = head.content_length.value_or(0);
        total = progress_total(model_id, content_length);
        auto created = platform::DurableFile::create(temporary, 0666);
        if (!created) return std::unexpected(created.error().display());
        file.emplace(std::move(*created));
        return {};
      },
      [&](std::span<const char> chunk) -> std::expected<void, std::string> {
        // Tested before the write, so the temporary file never grows past the limit, whatever
        // length the server announced. A body of exactly the maximum passes.
        if (downloaded + chunk.size() > bounds.maximum)
          return std::unexpected(fmt::format("the download of {} is larger than the {} bytes a whole {} may have",
                                             model_id, bounds.maximum, target.filename().string()));
        if (auto written = file->write_all(chunk); !written) return std::unexpected(written.error().display());
        downloaded += chunk.size();
        // A body that outruns its announced length pulls the total along: with a total of 100 and
        // 120 bytes received, the page sees 120 of 120 and not more than the whole.
        if (total != 0 && downloaded > total) total = downloaded;
        const auto percentage = progress_percentage(downloaded, total);
        if (small && percentage >= 95)
          util::log::info(LOG_TARGET,
                          "[VEXA] Small progress snapshot: downloaded={} total={} percentage={} content_length={}",
                          downloaded, total, percentage, content_length);
        send_progress(app, model_id, downloaded, total, percentage);
        if (downloaded % PAUSE_EVERY_BYTES == 0) env.sleeper->sleep_for(PAUSE);
        return {};
      });
  if (!fetched) return std::unexpected(fetched.error());
  // A transfer can end without an error and still be no whole model, such as a short page sent
  // with a success status. This test comes before the rename, so such a body never replaces the
  // target.
  if (downloaded < bounds.minimum)
    return std::unexpected(fmt::format("the download of {} ended after {} bytes, less than the {} bytes of a whole {}",
                                       model_id, downloaded, bounds.minimum, target.filename().string()));

  // On the disk before its name changes, so that a power loss never leaves a cut file under
  // the model's name.
  if (auto synced = file->sync(); !synced) return std::unexpected(synced.error().display());
  // A failed close ends the attempt too, while the target still has its old content or is absent.
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error().display());
  // The temporary file lies in the target's own folder, so the rename stays within one directory.
  if (auto renamed = platform::rename_file(temporary, target); !renamed)
    return std::unexpected(renamed.error().display());
  // The new name is an entry of the directory, which is flushed apart from the file's content. A
  // failure is only logged, because the whole file is already in place and another download would
  // gain nothing.
  if (auto synced = platform::sync_directory(target.parent_path()); !synced)
    util::log::warn(LOG_TARGET, "Failed to flush the models folder '{}': {}", target.parent_path().string(),
                    synced.error().display());

  // The last chunk may have reported less than 100: a whole Small of 190000000 bytes without an
  // announced length is measured against 199229440 and stops at 95. This closing event states 100
  // outright.
  if (downloaded > 0) {
    // The total is still 0 for an unknown id without an announced length, so the bytes received
    // stand in for it.
    const std::uint64_t final_total = total == 0 ? downloaded : total;
    if (small)
      util::log::info(LOG_TARGET,
                      "[VEXA] Small final progress: downloaded={} total={} percentage=100 content_length={}",
                      downloaded, final_total, content_length);
    send_progress(app, model_id, downloaded, final_total, 100);
  }
  return {};
}

}  // namespace corva::commands::content_commands
