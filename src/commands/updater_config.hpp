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

// "linux" and "x86_64" on this system; the executable as it is now.
platform::UpdaterConfig updater_config_from(std::span<const std::string_view> endpoints, std::string_view public_key,
                                            std::string_view current_version);

// Process-wide; until it is configured no updater can be built.
void configure_updater(platform::UpdaterConfig config);
[[nodiscard]] std::expected<std::shared_ptr<platform::Updater>, std::string> build_configured_updater();

}  // namespace corva::commands
