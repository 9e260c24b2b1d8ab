/*
 * Keeps one updater configuration for the process and builds a fresh updater from a copy of it on
 * each request. Configuration has to come first: without it building fails with an error and the
 * cleanup does nothing.
 */
#include "commands/updater_config.hpp"

#include <mutex>
#include <optional>

#include "platform/build_architecture.hpp"
#include "platform/executable_path.hpp"
#include "util/log.hpp"

namespace corva::commands {
namespace {

constexpr std::string_view kLogTarget = "corva_vexa_lib::updater";

std::mutex config_mutex;
// Use only with config_mutex held, since the reference points at the shared slot.
std::optional<platform::UpdaterConfig>& config_slot() {
  static std::optional<platform::UpdaterConfig> slot;
  return slot;
}

// Returns a copy, so building an updater and removing files both run without the lock.
std::optional<platform::UpdaterConfig> configured() {
  std::lock_guard lock(config_mutex);
  return config_slot();
}

}  // namespace

platform::UpdaterConfig updater_config_from(std::span<const std::string_view> endpoints, std::string_view public_key,
                                            std::string_view current_version) {
  platform::UpdaterConfig config;
  for (auto endpoint : endpoints) config.endpoints.emplace_back(endpoint);
  config.public_key = std::string(public_key);
  config.current_version = std::string(current_version);
  config.target = "linux";
  config.arch = std::string(platform::build_architecture());
  // An unknown path leaves the field empty, which the cleanup below takes as nothing to do.
  if (auto executable = platform::current_executable_path()) config.executable = *executable;
  return config;
}

void configure_updater(platform::UpdaterConfig config) {
  std::lock_guard lock(config_mutex);
  config_slot() = std::move(config);
}

std::expected<std::shared_ptr<platform::Updater>, std::string> build_configured_updater() {
  auto config = configured();
  if (!config) return std::unexpected(std::string("the updater is not configured"));
  // Moves out of the local copy only; the slot stays filled for the next call.
  auto updater = platform::FeedUpdater::create(std::move(*config));
  if (!updater) return std::unexpected(updater.error());
  return std::shared_ptr<platform::Updater>(std::move(*updater));
}

void remove_unfinished_update_files() {
  const auto config = configured();
  if (!config || config->executable.empty()) return;
  auto removed = platform::remove_unfinished_update_files(config->executable);
  if (!removed)
    util::log::warn(kLogTarget, "Failed to remove an unfinished update: {}", removed.error());
  else if (*removed > 0)
    util::log::info(kLogTarget, "Removed {} file(s) of an unfinished update", *removed);
}

}  // namespace corva::commands
