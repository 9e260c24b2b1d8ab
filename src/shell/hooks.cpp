/*
 * Supplies the hooks the shell falls back on when the application installs none of its own. The
 * update hooks do nothing or report no offer, history is read straight from the database, and the
 * context holds just the overlay window.
 */
#include "shell/hooks.hpp"

#include "core/settings.hpp"
#include "delivery/history_manager.hpp"
#include "delivery/history_record.hpp"

namespace corva::shell {

platform::WindowConfig configured_overlay_window() {
  platform::WindowConfig config;
  config.label = "overlay";
  config.url = "overlay.html";
  config.title = "Overlay";
  config.inner_size = {80.0, 36.0};
  config.visible = false;
  config.transparent = true;
  config.decorations = false;
  config.always_on_top = true;
  config.skip_taskbar = true;
  config.resizable = false;
  config.shadow = false;
  return config;
}

// Creates a history manager per call and keeps none between calls. Failure to create it or to read
// the rows comes back as display text.
std::expected<platform::PageJson, std::string> read_history_from_database(std::uint64_t limit, std::uint64_t offset) {
  auto history = delivery::HistoryManager::create(core::AppSettings::get_database_path());
  if (!history) return std::unexpected(history.error().display());
  auto records = history->get_recent(limit, offset);
  if (!records) return std::unexpected(records.error().display());
  // Starting from an array makes an empty history come out as [] and not as null.
  platform::PageJson out = platform::PageJson::array();
  for (const auto& record : *records) out.push_back(platform::PageJson(delivery::history_record_to_json(record)));
  return out;
}

// command_handler is left as constructed, so a caller that needs page commands must set it.
ShellHooks ShellHooks::defaults() {
  ShellHooks hooks;
  hooks.start_auto_update_checker = [](std::shared_ptr<platform::WebviewShell>) {};
  hooks.get_history = read_history_from_database;
  hooks.read_available_update_state = []() -> std::expected<std::optional<std::string>, std::string> {
    return std::nullopt;
  };
  hooks.generated_context = [] { return ShellContext{{configured_overlay_window()}}; };
  return hooks;
}

}  // namespace corva::shell
