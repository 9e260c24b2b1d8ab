/*
 * Asks release feeds for a newer version and replaces the running executable with a signed
 * package. The check tries the endpoints in order until one gives a usable answer. An install
 * checks the signature's claims before fetching anything, streams the package into a staging file
 * beside the executable, verifies that file as read back, and only then renames it into place. A
 * process-wide flag keeps installs and the clean-up of old staging files apart. Failures come back
 * as text, and an early return removes the staging file.
 */
#include "platform/updater/feed_updater.hpp"

#include <sys/stat.h>

#include <atomic>
#include <random>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "platform/durable_file.hpp"
#include "platform/updater/minisign.hpp"
#include "platform/updater/semver.hpp"

namespace corva::platform {
namespace {

// The search resumes after the inserted text, so a value that itself contains the placeholder is
// not expanded again and the loop ends.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Absent and null both give an empty optional; a value of another type is an error, so a malformed
// feed is not mistaken for one that leaves the field out.
std::expected<std::optional<std::string>, std::string> optional_text(const nlohmann::json& feed, const char* key) {
  if (!feed.contains(key) || feed[key].is_null()) return std::optional<std::string>();
  if (!feed[key].is_string()) return std::unexpected(fmt::format("the update feed's `{}` is not a text", key));
  return std::optional<std::string>(feed[key].get<std::string>());
}

// An empty string counts as missing, so callers can rely on a non-empty value.
std::expected<std::string, std::string> required_text(const nlohmann::json& feed, const char* key) {
  auto value = optional_text(feed, key);
  if (!value) return std::unexpected(value.error());
  if (!*value || (*value)->empty()) return std::unexpected(fmt::format("the update feed has no `{}`", key));
  return **value;
}

std::expected<std::optional<std::uint64_t>, std::string> optional_size(const nlohmann::json& feed) {
  if (!feed.contains("size") || feed["size"].is_null()) return std::optional<std::uint64_t>();
  // Holds only for non-negative integers: -1, 1.5 and the string "12" are all refused.
  if (!feed["size"].is_number_unsigned())
    return std::unexpected(std::string("the update feed's `size` is not a byte count"));
  return std::optional<std::uint64_t>(feed["size"].get<std::uint64_t>());
}

// Staging files are named "." + the executable's name + ".update." + a random part.
std::string staging_prefix(const std::filesystem::path& executable) {
  return std::string(".").append(executable.filename().string()).append(".update");
}

// The file sits in the executable's own folder because a rename cannot cross file systems.
std::filesystem::path staging_path(const std::filesystem::path& executable) {
  std::random_device random;
  const auto name = fmt::format("{}.{:08x}{:08x}", staging_prefix(executable), random(), random());
  return executable.parent_path() / name;
}

// The mask keeps the permission bits, including set-id and sticky, and drops the file type. If the
// executable cannot be read, 0755 is used.
mode_t executable_mode(const std::filesystem::path& executable) {
  struct stat status {};
  if (::stat(executable.c_str(), &status) == 0) return status.st_mode & 07777;
  return 0755;
}

// The one install of the process; a second one is refused while it runs.
std::atomic<bool> install_running{false};

class InstallClaim {
 public:
  // The exchange returns the previous value, so exactly one of several simultaneous claimants sees
  // false and holds the claim. The others do not wait, and their destructors leave the flag to its
  // holder.
  InstallClaim() : held_(!install_running.exchange(true)) {}
  ~InstallClaim() {
    if (held_) install_running.store(false);
  }
  InstallClaim(const InstallClaim&) = delete;
  InstallClaim& operator=(const InstallClaim&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

// A staging file created for one install, removed again unless it was installed.
class StagedPackage {
 public:
  static std::expected<StagedPackage, std::string> create(const std::filesystem::path& executable) {
    auto path = staging_path(executable);
    // Only the owner has access while the package is unverified; the final mode is set just before
    // the rename.
    auto file = DurableFile::create_new(path, 0700);
    if (!file) return std::unexpected("Failed to create the update file: " + file.error().display());
    return StagedPackage(std::move(path), std::move(*file));
  }
  // The source is marked as kept, so that destroying the moved-from object does not delete the
  // file its successor now owns.
  StagedPackage(StagedPackage&& other) noexcept
      : path_(std::move(other.path_)), file_(std::move(other.file_)), kept_(std::exchange(other.kept_, true)) {}
  StagedPackage& operator=(StagedPackage&&) = delete;
  // A failed removal is ignored here; the leftover keeps the staging prefix, by which
  // remove_unfinished_update_files finds it later.
  ~StagedPackage() {
    if (!kept_) (void)remove_file(path_);
  }
  const std::filesystem::path& path() const { return path_; }
  DurableFile& file() { return file_; }
  void keep() { kept_ = true; }

 private:
  StagedPackage(std::filesystem::path path, DurableFile file) : path_(std::move(path)), file_(std::move(file)) {}
  std::filesystem::path path_;
  DurableFile file_;
  bool kept_ = false;
};

// Puts the failed step into the message, so "close the update file" reads as "Failed to close the
// update file: ...".
std::expected<void, std::string> io(std::expected<void, util::IoError> result, std::string_view what) {
  if (!result) return std::unexpected(fmt::format("Failed to {}: {}", what, result.error().display()));
  return {};
}

// The signed version must be the offered one: a genuine older package offered under a newer
// version is a replay.
std::expected<void, std::string> check_signed_version(const minisign::Signature& signature, std::string_view offered) {
  const auto signed_version = minisign::trusted_comment_field(signature.trusted_comment, "version");
  if (!signed_version)
    return std::unexpected(fmt::format("The update's signature names no version; {} is not installed", offered));
  // This compares text, not version order, so another spelling of the same version is refused as
  // well.
  if (*signed_version != offered)
    return std::unexpected(
        fmt::format("The update's signature is for version {}, not the offered {}", *signed_version, offered));
  return {};
}

// The package must be built for this target: an executable of another architecture installed
// over this one would never start again.
std::expected<void, std::string> check_signed_target(const minisign::Signature& signature,
                                                     std::string_view this_target) {
  const auto signed_target = minisign::trusted_comment_field(signature.trusted_comment, "target");
  if (!signed_target)
    return std::unexpected(
        fmt::format("The update's signature names no target; it is not installed on {}", this_target));
  if (*signed_target != this_target)
    return std::unexpected(
        fmt::format("The update's signature is for {}, not this {} build", *signed_target, this_target));
  return {};
}

std::expected<void, std::string> too_large(std::uint64_t limit) {
  return std::unexpected(fmt::format("The update package is larger than {} bytes", limit));
}

// Feeds the staged file, as it is on the disk, through the verifier.
std::expected<void, std::string> verify_staged(DurableFile& file, minisign::Verifier& verifier) {
  // Reading in 64 KiB blocks keeps memory use independent of the package size. A read of zero
  // bytes marks the end, and only then does the verifier give its verdict.
  std::vector<char> buffer(64 * 1024);
  std::uint64_t offset = 0;
  for (;;) {
    auto read = file.read_at(offset, buffer);
    if (!read) return std::unexpected("Failed to read the update file back: " + read.error().display());
    if (*read == 0) break;
    verifier.update(std::span<const char>(buffer.data(), *read));
    offset += *read;
  }
  return verifier.finish();
}

}  // namespace

std::expected<std::size_t, std::string> remove_unfinished_update_files(const std::filesystem::path& executable) {
  InstallClaim claim;
  // A running install owns a file with this same prefix, which the loop below would delete.
  // Nothing is removed then, and the caller sees a plain 0.
  if (!claim) return 0;
  const auto prefix = staging_prefix(executable);
  std::error_code error;
  std::size_t removed = 0;
  // A listing error ends the loop and is reported after it, so a partial count is not returned as
  // success.
  for (std::filesystem::directory_iterator entry(executable.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code kind_error;
    // The separate error code means that an entry whose type cannot be read is skipped without
    // ending the whole listing.
    if (!entry->path().filename().string().starts_with(prefix) || !entry->is_regular_file(kind_error)) continue;
    if (auto gone = remove_file(entry->path()); !gone)
      return std::unexpected(fmt::format("Failed to remove {}: {}", entry->path().string(), gone.error().display()));
    ++removed;
  }
  if (error)
    return std::unexpected(fmt::format("Failed to list {}: {}", executable.parent_path().string(), error.message()));
  return removed;
}

// Forms the name that the signature's target field must equal, for example "linux-x86_64" from
// "linux" and "x86_64".
std::string package_target(const UpdaterConfig& config) { return config.target + "-" + config.arch; }

std::string feed_address(std::string_view endpoint, const UpdaterConfig& config) {
  std::string address(endpoint);
  replace_all(address, "{{target}}", config.target);
  replace_all(address, "{{arch}}", config.arch);
  replace_all(address, "{{current_version}}", config.current_version);
  return address;
}

std::expected<std::optional<AvailableUpdate>, std::string> parse_feed_reply(long status, std::string_view body,
                                                                            std::string_view current_version) {
  // 204 is the feed's way of saying there is no update, so it counts as success with nothing to
  // offer; other statuses except 200 are errors.
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected(fmt::format("the update feed answered HTTP status {}", status));
  // With exceptions turned off, bad JSON yields a discarded value, which the next line turns into
  // an error.
  const auto feed = nlohmann::json::parse(body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object())
    return std::unexpected(std::string("the update feed's answer is not a JSON object"));
  auto version = required_text(feed, "version");
  auto url = required_text(feed, "url");
  auto signature = required_text(feed, "signature");
  auto date = optional_text(feed, "date");
  auto notes = optional_text(feed, "notes");
  auto size = optional_size(feed);
  for (const auto* failed : {&version, &url, &signature})
    if (!*failed) return std::unexpected(failed->error());
  if (!date) return std::unexpected(date.error());
  if (!notes) return std::unexpected(notes.error());
  if (!size) return std::unexpected(size.error());
  const auto offered = SemVer::parse(*version);
  if (!offered) return std::unexpected(fmt::format("the update feed's version '{}' is not a version", *version));
  const auto running = SemVer::parse(current_version);
  // An equal or older offer is no update: 1.4.0 offered to a running 1.4.0 gives nothing. This
  // comes before the address check, so the address matters only for an update that would be
  // offered.
  if (running && !(*offered > *running)) return std::nullopt;
  if (!is_https_address(*url))
    return std::unexpected(fmt::format("the update feed's package address is not https: {}", *url));
  return AvailableUpdate{std::string(current_version), *version, *date, *notes, *url, *signature, *size};
}

// Refuses an unusable configuration up front. The key is parsed here only to test it; each install
// parses it again from the configuration.
std::expected<std::unique_ptr<FeedUpdater>, std::string> FeedUpdater::create(UpdaterConfig config) {
  if (config.endpoints.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  if (!SemVer::parse(config.current_version))
    return std::unexpected(fmt::format("the running version '{}' is not a version", config.current_version));
  if (auto key = minisign::parse_public_key(config.public_key); !key)
    return std::unexpected("the configured public key is unusable: " + key.error());
  if (config.executable.empty()) return std::unexpected(std::string("the running executable is unknown"));
  if (config.arch.empty())
    return std::unexpected(std::string("no release is built for the processor architecture of this build"));
  return std::unique_ptr<FeedUpdater>(new FeedUpdater(std::move(config)));
}

// Only a failed request or an unusable reply moves on to the next endpoint. If all fail, the error
// of the last one is returned.
std::expected<std::optional<AvailableUpdate>, std::string> FeedUpdater::check() {
  std::string last_error;
  for (const auto& endpoint : config_.endpoints) {
    auto reply = https_get_small(feed_address(endpoint, config_), config_.http, UPDATE_FEED_LIMIT_BYTES);
    if (!reply) {
      last_error = reply.error();
      continue;
    }
    auto update = parse_feed_reply(reply->status, reply->body, config_.current_version);
    // This tests for an error, not for an update: "nothing newer" is also a success and ends the
    // search.
    if (update) return update;
    last_error = update.error();
  }
  return std::unexpected(last_error);
}

std::expected<void, std::string> FeedUpdater::download_and_install(const AvailableUpdate& update,
                                                                   const UpdateEventSink& on_event) {
  // Held until the function returns, so the claim covers the rename and the folder flush as well
  // as the download.
  InstallClaim claim;
  if (!claim) return std::unexpected(std::string(UPDATE_INSTALL_BUSY_ERROR));
  auto key = minisign::parse_public_key(config_.public_key);
  if (!key) return std::unexpected("the configured public key is unusable: " + key.error());
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  // Everything that can be judged from the signature text comes before the staging file and the
  // download, so a wrong version or target costs no transfer.
  auto verifier = minisign::Verifier::begin(*key, *signature);
  if (!verifier) return std::unexpected(verifier.error());
  if (auto version = check_signed_version(*signature, update.version); !version) return version;
  if (auto target = check_signed_target(*signature, package_target(config_)); !target) return target;

  auto staged = StagedPackage::create(config_.executable);
  if (!staged) return std::unexpected(staged.error());
  // A size stated by the feed is the cap; the configured limit applies only when none is stated. A
  // shorter package passes this limit and is left to the signature check.
  const std::uint64_t limit = update.package_size.value_or(config_.package_limit_bytes);
  std::uint64_t received = 0;
  auto fetched = https_get(
      update.package_url, config_.http,
      [&](const ResponseHead& head) -> std::expected<void, std::string> {
        if (head.status < 200 || head.status > 299)
          return std::unexpected(fmt::format("Download request failed with HTTP status {}", head.status));
        // Refuses an oversized package before its body is read. The header may be absent, so the
        // chunks are counted as well.
        if (head.content_length && *head.content_length > limit) return too_large(limit);
        on_event({UpdateDownloadEvent::Kind::Started, head.content_length, 0});
        return {};
      },
      [&](std::span<const char> chunk) -> std::expected<void, std::string> {
        // Counting comes before writing, so the staged file never grows past the limit: with a
        // limit of 1000, chunks of 600 and 500 bytes stop at 1100 with only 600 written.
        received += chunk.size();
        if (received > limit) return too_large(limit);
        if (auto written = staged->file().write_all(chunk); !written)
          return std::unexpected("Failed to write the update file: " + written.error().display());
        on_event({UpdateDownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
        return {};
      });
  if (!fetched) return std::unexpected(fetched.error());
  // Finished means only that the bytes have arrived. Verification and installation follow and can
  // still fail, so a listener must wait for the return value.
  on_event({UpdateDownloadEvent::Kind::Finished, std::nullopt, 0});

  // The contents must reach the disk before the rename; otherwise a power loss could leave the
  // executable's name on an incomplete file.
  if (auto done = io(staged->file().sync(), "flush the update file"); !done) return done;
  if (auto verified = verify_staged(staged->file(), *verifier); !verified) return verified;
  // Closed before it takes the executable's name, since Linux refuses to run a file that is still
  // open for writing.
  if (auto done = io(staged->file().close(), "close the update file"); !done) return done;
  // Gives the package the mode of the executable it replaces. Doing so before the rename means the
  // installed name never points to a file with the staging mode.
  if (::chmod(staged->path().c_str(), executable_mode(config_.executable)) != 0)
    return std::unexpected("Failed to mark the update executable: " + util::IoError::last_os_error().display());
  if (auto done = io(rename_file(staged->path(), config_.executable), "install the update"); !done) return done;
  // The staging name no longer exists after the rename, so the destructor has nothing to remove.
  staged->keep();
  // Flushing the file covered its contents; the rename is a change to the folder and needs its own
  // flush to survive a power loss.
  return io(sync_directory(config_.executable.parent_path()), "flush the installation folder");
}

}  // namespace corva::platform
