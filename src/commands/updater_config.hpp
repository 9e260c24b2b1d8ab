#pragma once
// The configuration the updater is built from: the feed endpoints, the minisign public key and
// the running version (from the application context), this system's target and architecture,
// and the running executable that an install replaces.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/updater.hpp"
#include "platform/updater/feed_updater.hpp"

namespace corva::commands {

// "linux" and the architecture this program is built for; the executable as it is now.
platform::UpdaterConfig updater_config_from(std::span<const std::string_view> endpoints, std::string_view public_key,
                                            std::string_view current_version);

// Process-wide; until it is configured no updater can be built.
void configure_updater(platform::UpdaterConfig config);
[[nodiscard]] std::expected<std::shared_ptr<platform::Updater>, std::string> build_configured_updater();

// At start: removes the staging files that an install cut short left beside the configured
// executable, logging what it did.
void remove_unfinished_update_files();

}  // namespace corva::commands
