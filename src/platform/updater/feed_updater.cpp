#include "platform/updater/feed_updater.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "platform/durable_file.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/semver.hpp"

namespace corva::platform {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& feed, const char* key) {
  if (!feed.contains(key) || feed[key].is_null()) return std::optional<std::string>();
  if (!feed[key].is_string()) return std::unexpected(fmt::format("the update feed's `{}` is not a text", key));
  return std::optional<std::string>(feed[key].get<std::string>());
}

std::expected<std::string, std::string> required_text(const nlohmann::json& feed, const char* key) {
  auto value = optional_text(feed, key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->empty()) return std::unexpected(fmt::format("the update feed has no `{}`", key));
  return **value;
}

// The package file written beside the executable before it replaces it.
std::filesystem::path staging_path(const std::filesystem::path& executable) {
  return executable.parent_path() / std::string(".").append(executable.filename().string()).append(".update");
}

mode_t executable_mode(const std::filesystem::path& executable) {
  struct stat status {};
  if (::stat(executable.c_str(), &status) == 0) return status.st_mode & 07777;
  return 0755;
}

class StagedPackage {
 public:
  explicit StagedPackage(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagedPackage() {
    if (!kept_) (void)remove_file(path_);
  }
  const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

std::expected<void, std::string> io(std::expected<void, util::IoError> result, std::string_view what) {
  if (!result) return std::unexpected(fmt::format("Failed to {}: {}", what, result.error().display()));
  return {};
}

}  // namespace

std::string feed_address(std::string_view endpoint, const UpdaterConfig& config) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", config.target);
  replace_all(address, "{{arch}}", config.arch);
  replace_all(address, "{{current_version}}", config.current_version);
  return address;
}

std::expected<std::optional<AvailableUpdate>, std::string> parse_feed_reply(long status, std::string_view body,
                                                                            std::string_view current_version) {
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected(fmt::format("the update feed answered HTTP status {}", status));
  const auto feed = nlohmann::json::parse(body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object())
    return std::unexpected(std::string("the update feed's answer is not a JSON object"));
  auto version = required_text(feed, "version");
  auto url = required_text(feed, "url");
  auto signature = required_text(feed, "signature");
  auto date = optional_text(feed, "date");
  auto notes = optional_text(feed, "notes");
  for (const auto* failed : {&version, &url, &signature})
    if (!*failed) return std::unexpected(failed->error());
  if (!date) return std::unexpected(date.error());
  if (!notes) return std::unexpected(notes.error());
  const auto offered = SemVer::parse(*version);
  if (!offered) return std::unexpected(fmt::format("the update feed's version '{}' is not a version", *version));
  const auto running = SemVer::parse(current_version);
  if (running && !(*offered > *running)) return std::nullopt;
  if (!is_https_address(*url))
    return std::unexpected(fmt::format("the update feed's package address is not https: {}", *url));
  return AvailableUpdate{std::string(current_version), *version, *date, *notes, *url, *signature};
}

std::expected<std::unique_ptr<FeedUpdater>, std::string> FeedUpdater::create(UpdaterConfig config) {
  if (config.endpoints.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  if (!SemVer::parse(config.current_version))
    return std::unexpected(fmt::format("the running version '{}' is not a version", config.current_version));
  if (auto key = minisign::parse_public_key(config.public_key); !key)
    return std::unexpected("the configured public key is unusable: " + key.error());
  if (config.executable.empty()) return std::unexpected(std::string("the running executable is unknown"));
  return std::unique_ptr<FeedUpdater>(new FeedUpdater(std::move(config)));
}

std::expected<std::optional<AvailableUpdate>, std::string> FeedUpdater::check() {
  std::string last_error;
  for (const auto& endpoint : config_.endpoints) {
    auto reply = https_get_small(feed_address(endpoint, config_), config_.http, UPDATE_FEED_LIMIT_BYTES);
    if (!reply) {
      last_error = reply.error();
      continue;
    }
    auto update = parse_feed_reply(reply->status, reply->body, config_.current_version);
    if (update) return update;
    last_error = update.error();
  }
  return std::unexpected(last_error);
}

std::expected<void, std::string> FeedUpdater::download_and_install(const AvailableUpdate& update,
                                                                   const UpdateEventSink& on_event) {
  auto key = minisign::parse_public_key(config_.public_key);
  if (!key) return std::unexpected("the configured public key is unusable: " + key.error());
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  auto verifier = minisign::Verifier::begin(*key, *signature);
  if (!verifier) return std::unexpected(verifier.error());

  StagedPackage staged(staging_path(config_.executable));
  auto file = DurableFile::create(staged.path(), 0700);
  if (!file) return std::unexpected("Failed to create the update file: " + file.error().display());

  auto fetched = https_get(
      update.package_url, config_.http,
      [&](const ResponseHead& head) -> std::expected<void, std::string> {
        if (head.status < 200 || head.status > 299)
          return std::unexpected(fmt::format("Download request failed with HTTP status {}", head.status));
        on_event({UpdateDownloadEvent::Kind::Started, head.content_length, 0});
        return {};
      },
      [&](std::span<const char> chunk) -> std::expected<void, std::string> {
        if (auto written = file->write_all(chunk); !written)
          return std::unexpected("Failed to write the update file: " + written.error().display());
        verifier->update(chunk);
        on_event({UpdateDownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
        return {};
      });
  if (!fetched) return std::unexpected(fetched.error());
  if (auto verified = verifier->finish(); !verified) return verified;
  on_event({UpdateDownloadEvent::Kind::Finished, std::nullopt, 0});

  if (auto done = io(file->sync(), "flush the update file"); !done) return done;
  if (auto done = io(file->close(), "close the update file"); !done) return done;
  if (::chmod(staged.path().c_str(), executable_mode(config_.executable)) != 0)
    return std::unexpected("Failed to mark the update executable: " + util::IoError::last_os_error().display());
  if (auto done = io(rename_file(staged.path(), config_.executable), "install the update"); !done) return done;
  staged.keep();
  return io(sync_directory(config_.executable.parent_path()), "flush the installation folder");
}

}  // namespace corva::platform
