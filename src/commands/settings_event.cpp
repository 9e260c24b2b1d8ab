#include "commands/settings_event.hpp"

#include "core/settings_json.hpp"

namespace corva::commands {

std::expected<void, std::string> emit_settings_changed(const CommandContext& ctx, const core::AppSettings& record) {
  if (ctx.app == nullptr) return {};
  if (auto sent = ctx.app->emit("settings-changed", core::to_json(record)); !sent)
    return std::unexpected("Failed to emit settings-changed event: " + sent.error());
  return {};
}

}  // namespace corva::commands
