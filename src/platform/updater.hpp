#pragma once
// The application updater: asks the release feed for a newer version, and downloads, verifies
// and installs one. `FeedUpdater` (platform/updater/feed_updater.hpp) is the real form;
// `sim::SimUpdater` answers as a test scripts it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace corva::platform {

struct AvailableUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  // Where the package is fetched from and its minisign signature (file text or its base64).
  std::string package_url;
  std::string signature;
  // The package's byte count as the feed states it.
  std::optional<std::uint64_t> package_size;
};

struct UpdateDownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;  // Started
  std::uint64_t chunk_length = 0;               // Progress
};

using UpdateEventSink = std::function<void(const UpdateDownloadEvent&)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // Nothing when the feed offers no newer version.
  [[nodiscard]] virtual std::expected<std::optional<AvailableUpdate>, std::string> check() = 0;
  // Downloads the package, verifies it and only then installs it. Nothing is installed when
  // this fails.
  [[nodiscard]] virtual std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                                              const UpdateEventSink& on_event) = 0;
};

}  // namespace corva::platform
