/*
 * Reads and clears the stored transcription history for page commands. Both go through
 * open_history, whose manager lasts for one call, and a failure comes back as text with a prefix
 * that names the failed step. For reading, get_history puts defaults and logging around
 * read_history_page.
 */
#include "commands/history_commands.hpp"

#include "core/settings.hpp"
#include "delivery/history_manager.hpp"
#include "util/log.hpp"

namespace corva::commands::content_commands {
namespace {

using platform::PageJson;

std::expected<delivery::HistoryManager, std::string> open_history() {
  // Only a failure matters here: the loaded settings are dropped, and the database is not opened
  // when they cannot be read.
  if (auto loaded = core::AppSettings::load_read_only(); !loaded)
    return std::unexpected("Failed to load settings: " + loaded.error().display());
  auto history = delivery::HistoryManager::create(core::AppSettings::get_database_path());
  if (!history) return std::unexpected("Failed to initialize history manager: " + history.error().display());
  return std::move(*history);
}

// A missing key gives the fallback, but a given 0 stays 0. With {"offset": 100} the history is
// read with limit 50 and offset 100. A key that is present must hold a number, since get throws on
// null.
std::uint64_t count_or(const PageJson& args, const char* key, std::uint64_t fallback) {
  return args.contains(key) ? args.at(key).get<std::uint64_t>() : fallback;
}

}  // namespace

std::expected<PageJson, std::string> read_history_page(std::uint64_t limit, std::uint64_t offset) {
  auto history = open_history();
  if (!history) return std::unexpected(std::move(history.error()));
  auto records = history->get_recent(limit, offset);
  if (!records) return std::unexpected("Failed to get history: " + records.error().display());
  PageJson entries = PageJson::array();
  for (const auto& record : *records) entries.push_back(PageJson(delivery::history_record_to_json(record)));
  return entries;
}

Outcome get_history(const PageJson& args, const CommandContext&) {
  const std::uint64_t limit = count_or(args, "limit", DEFAULT_HISTORY_LIMIT);
  const std::uint64_t offset = count_or(args, "offset", 0);
  util::log::info(LOG_TARGET, "[VEXA] get_history called with limit: {}, offset: {}", limit, offset);
  auto entries = read_history_page(limit, offset);
  if (!entries) return std::unexpected(std::move(entries.error()));
  util::log::info(LOG_TARGET, "[VEXA] Returning {} history entries", entries->size());
  return std::move(*entries);
}

Outcome clear_history(const PageJson&, const CommandContext& ctx) {
  util::log::info(LOG_TARGET, "[VEXA] clear_history called");
  auto history = open_history();
  if (!history) return std::unexpected(std::move(history.error()));
  auto cleared = history->clear_all();
  if (!cleared) return std::unexpected("Failed to clear history: " + cleared.error().display());
  // The entries are already gone by now, so a failed event is only logged and the page still gets
  // the count. Without an application no event is sent.
  if (ctx.app != nullptr) {
    if (auto sent = ctx.app->emit("history-updated", PageJson(nullptr)); !sent)
      util::log::warn(LOG_TARGET, "Failed to emit history-updated after clear_history: {}", sent.error());
  }
  util::log::info(LOG_TARGET, "[VEXA] Cleared {} history entries", *cleared);
  return PageJson(*cleared);
}

}  // namespace corva::commands::content_commands
