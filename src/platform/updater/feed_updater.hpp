#pragma once
// The updater over our release feed. The feed address is each configured endpoint with
// "{{target}}", "{{arch}}" and "{{current_version}}" filled in; it answers 204 for no update or
// 200 with one JSON object:
//   { "version": "1.0.16", "date": "2025-03-01T12:00:00+00:00", "notes": "...",
//     "url": "https://.../corvane", "signature": "<minisign signature file, base64>" }
// ("date" and "notes" may be absent or null). A version that is not newer than the running one
// is no update. The package is the new executable; it is written beside the running one,
// verified against the configured minisign public key, flushed and renamed over it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/https_client.hpp"
#include "platform/updater.hpp"

namespace corva::platform {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // A minisign public-key file, or the base64 of its text.
  std::string public_key;
  std::string current_version;
  std::string target = "linux";
  std::string arch = "x86_64";
  HttpsOptions http;
  // The executable that an install replaces.
  std::filesystem::path executable;
};

inline constexpr std::size_t UPDATE_FEED_LIMIT_BYTES = 256 * 1024;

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
