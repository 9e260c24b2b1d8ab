#pragma once
// The updater over our release feed. The feed address is each configured endpoint with
// "{{target}}", "{{arch}}" and "{{current_version}}" filled in; it answers 204 for no update or
// 200 with one JSON object:
//   { "version": "1.0.16", "date": "2025-03-01T12:00:00+00:00", "notes": "...",
//     "url": "https://.../corvane", "signature": "<minisign signature file, base64>" }
// ("date" and "notes" may be absent or null; an optional "size" gives the package's byte count).
// A version that is not newer than the running one is no update. The package is the new
// executable. One install runs at a time: it is written to a file of its own beside the running
// one, flushed, read back and verified against the configured minisign public key, and only then
// renamed over it. The signature's trusted comment must name the offered version
// ("version:1.0.16"), so an older signed package cannot be offered as a newer one, and the
// target it is built for ("target:linux-x86_64"), so that no other architecture's executable
// replaces this one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/build_architecture.hpp"
#include "platform/net/https_client.hpp"
#include "platform/updater.hpp"

namespace corva::platform {

inline constexpr std::uint64_t UPDATE_PACKAGE_LIMIT_BYTES = 512ull * 1024 * 1024;

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // A minisign public-key file, or the base64 of its text.
  std::string public_key;
  std::string current_version;
  std::string target = "linux";
  std::string arch = std::string(build_architecture());
  // A stalled check or install fails instead of holding a runtime thread (and, for an install,
  // every other install) until the whole-request limit.
  HttpsOptions http = [] {
    HttpsOptions options;
    options.stall = TRANSFER_STALL_LIMIT;
    return options;
  }();
  // The executable that an install replaces.
  std::filesystem::path executable;
  // The largest package taken when the feed gives no size of its own.
  std::uint64_t package_limit_bytes = UPDATE_PACKAGE_LIMIT_BYTES;
};

inline constexpr std::size_t UPDATE_FEED_LIMIT_BYTES = 256 * 1024;

// The text of an install refused because another one is running.
inline constexpr std::string_view UPDATE_INSTALL_BUSY_ERROR = "Another update is being installed";

// Removes the staging files that an install cut short (a killed process) left beside
// `executable`; does nothing while an install runs. The number of files removed.
[[nodiscard]] std::expected<std::size_t, std::string> remove_unfinished_update_files(
    const std::filesystem::path& executable);

// The target a package must be signed for: "<target>-<arch>", such as "linux-x86_64".
std::string package_target(const UpdaterConfig& config);

// The endpoint with its placeholders filled in.
std::string feed_address(std::string_view endpoint, const UpdaterConfig& config);

// The feed's answer: status and body. A status other than 200 and 204 is an error.
[[nodiscard]] std::expected<std::optional<AvailableUpdate>, std::string> parse_feed_reply(
    long status, std::string_view body, std::string_view current_version);

class FeedUpdater final : public Updater {
 public:
  // Fails when the configuration cannot work (no endpoint, unreadable public key or version).
  [[nodiscard]] static std::expected<std::unique_ptr<FeedUpdater>, std::string> create(UpdaterConfig config);

  [[nodiscard]] std::expected<std::optional<AvailableUpdate>, std::string> check() override;
  [[nodiscard]] std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                                      const UpdateEventSink& on_event) override;

 private:
  explicit FeedUpdater(UpdaterConfig config) : config_(std::move(config)) {}
  UpdaterConfig config_;
};

}  // namespace corva::platform
