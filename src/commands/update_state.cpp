#include "commands/update_state.hpp"

#include <mutex>

#include "util/log.hpp"

namespace corva::commands::update_commands {
namespace {

struct OfferStore {
  std::mutex mutex;
  std::optional<UpdateAvailableEventPayload> value;
};
struct LastVersionStore {
  std::mutex mutex;
  std::optional<std::string> version;
};

OfferStore& AVAILABLE_UPDATE_STATE() {
  static OfferStore store;
  return store;
}
LastVersionStore& LAST_UPDATE_VERSION_EMITTED() {
  static LastVersionStore store;
  return store;
}

platform::PageJson optional_json(const std::optional<std::string>& text) {
  return text ? platform::PageJson(*text) : platform::PageJson(nullptr);
}

}  // namespace

platform::PageJson to_json(const UpdateAvailableEventPayload& payload) {
  platform::PageJson out = platform::PageJson::object();
  out["current_version"] = payload.current_version;
  out["version"] = payload.version;
  out["date"] = optional_json(payload.date);
  out["body"] = optional_json(payload.body);
  return out;
}

std::expected<std::optional<UpdateAvailableEventPayload>, std::string> read_available_update_state() {
  auto& store = AVAILABLE_UPDATE_STATE();
  std::lock_guard lock(store.mutex);
  return store.value;
}

std::expected<void, std::string> write_available_update_state(std::optional<UpdateAvailableEventPayload> value,
                                                              bool reset) {
  auto& store = AVAILABLE_UPDATE_STATE();
  std::lock_guard lock(store.mutex);
  store.value = std::move(value);
  if (reset) {
    auto& last = LAST_UPDATE_VERSION_EMITTED();
    std::lock_guard last_lock(last.mutex);
    last.version.reset();
  }
  return {};
}

bool record_announced_version(const std::string& version) {
  auto& last = LAST_UPDATE_VERSION_EMITTED();
  std::lock_guard lock(last.mutex);
  const bool is_new = !last.version || *last.version != version;
  last.version = version;
  return is_new;
}

std::optional<std::string> last_announced_version() {
  auto& last = LAST_UPDATE_VERSION_EMITTED();
  std::lock_guard lock(last.mutex);
  return last.version;
}

std::expected<std::optional<std::string>, std::string> read_available_update_version() {
  auto offer = read_available_update_state();
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return std::optional<std::string>();
  return std::optional<std::string>((*offer)->version);
}

void emit_update_cleared(platform::WebviewShell& app) {
  if (auto sent = app.emit("update-cleared", platform::PageJson(nullptr)); !sent)
    log::warn(LOG_TARGET, "Failed to emit update-cleared event: {}", sent.error());
}

void reset_update_state_for_tests() {
  (void)write_available_update_state(std::nullopt, true);
}

}  // namespace corva::commands::update_commands
