/*
 * Holds the current offer and the last announced version in two process-wide stores, each with its
 * own lock that reports poisoning after a holder has thrown. Checks write both, while the tray and
 * the pages read copies of the offer. A poisoned offer store is returned as an error, whereas a
 * poisoned version store is tolerated.
 */
#include "commands/update_state.hpp"

#include <stdexcept>

#include "util/log.hpp"
#include "util/poisonable.hpp"

namespace corva::commands {
namespace update_commands {
namespace {

using OfferStore = util::Poisonable<std::optional<UpdateAvailableEventPayload>>;
using VersionStore = util::Poisonable<std::optional<std::string>>;

OfferStore& AVAILABLE_UPDATE_STATE() {
  static OfferStore store;
  return store;
}

VersionStore& LAST_UPDATE_VERSION_EMITTED() {
  static VersionStore store;
  return store;
}

}  // namespace

std::expected<std::optional<UpdateAvailableEventPayload>, std::string> read_available_update_state() {
  auto locked = AVAILABLE_UPDATE_STATE().lock();
  if (!locked)
    return std::unexpected("Failed to read update state: " + std::string(OfferStore::PoisonError::display()));
  // Copies the offer while the lock is held, so the caller keeps nothing that points into the
  // store.
  return **locked;
}

std::expected<void, std::string> write_available_update_state(std::optional<UpdateAvailableEventPayload> value,
                                                              bool reset) {
  auto locked = AVAILABLE_UPDATE_STATE().lock();
  if (!locked)
    return std::unexpected("Failed to store update state: " + std::string(OfferStore::PoisonError::display()));
  **locked = std::move(value);
  if (reset) {
    // Taken while the offer's lock is still held, so code needing both must lock in this order. A
    // poisoned version store is skipped and the write still succeeds.
    if (auto last = LAST_UPDATE_VERSION_EMITTED().lock()) **last = std::nullopt;
  }
  return {};
}

bool remember_announced_version(const std::string& version) {
  auto locked = LAST_UPDATE_VERSION_EMITTED().lock();
  // With the memory unusable each version counts as new: a repeated notice is preferred to a
  // missed one.
  if (!locked) return true;
  // From an empty store, "1.3.0" gives true, "1.3.0" again false, "1.4.0" true. Only inequality
  // counts, so going back to "1.3.0" gives true as well.
  const bool is_new = !**locked || **locked != version;
  **locked = version;
  return is_new;
}

std::expected<std::optional<std::string>, std::string> read_available_update_version() {
  auto offer = read_available_update_state();
  if (!offer) return std::unexpected(std::move(offer.error()));
  if (!*offer) return std::nullopt;
  return (*offer)->version;
}

void emit_update_cleared(platform::WebviewShell& app) {
  if (auto sent = app.emit("update-cleared", platform::PageJson(nullptr)); !sent)
    util::log::warn(LOG_TARGET, "Failed to emit update-cleared event: {}", sent.error());
}

void reset_update_state_for_tests() {
  // Poison has to go first, because the locks below are dereferenced without a check.
  AVAILABLE_UPDATE_STATE().clear_poison();
  LAST_UPDATE_VERSION_EMITTED().clear_poison();
  **AVAILABLE_UPDATE_STATE().lock() = std::nullopt;
  **LAST_UPDATE_VERSION_EMITTED().lock() = std::nullopt;
}

void poison_available_update_state_for_tests() {
  try {
    auto locked = AVAILABLE_UPDATE_STATE().lock();
    // Unwinding destroys the held lock during an exception, which is what marks the store as
    // poisoned.
    throw std::runtime_error("failure inside the update state");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace update_commands

platform::PageJson to_json(const UpdateAvailableEventPayload& payload) {
  platform::PageJson out = platform::PageJson::object();
  out["current_version"] = payload.current_version;
  out["version"] = payload.version;
  out["date"] = payload.date ? platform::PageJson(*payload.date) : platform::PageJson(nullptr);
  out["body"] = payload.body ? platform::PageJson(*payload.body) : platform::PageJson(nullptr);
  return out;
}

Outcome get_available_update(const platform::PageJson&, const CommandContext&) {
  auto offer = update_commands::read_available_update_state();
  if (!offer) return std::unexpected(std::move(offer.error()));
  if (!*offer) return platform::PageJson(nullptr);
  return to_json(**offer);
}

}  // namespace corva::commands
