/*
 * Asks for, checks and opens things through the services of the call's context and turns their
 * results into page replies. The two requests share a helper that also refreshes the tray; the
 * three openers only translate the result.
 */
#include "commands/permission_commands.hpp"

#include "commands/command_services.hpp"
#include "commands/coordinator_access.hpp"

namespace corva::commands::permission_commands {
namespace {

using platform::PageJson;

// Success carries no data, so the page gets JSON null; a failure becomes its display text.
Outcome reply_of(const ServiceResult& result) {
  if (!result) return std::unexpected(result.error().display());
  return PageJson(nullptr);
}

// The tray is refreshed whatever the answer: a permission granted in the system settings while
// the request waited shows at once.
Outcome request_then_refresh(const std::function<ServiceResult()>& request, const CommandContext& ctx) {
  const ServiceResult result = request();
  refresh_tray_state(ctx);
  return reply_of(result);
}

}  // namespace

// With a shell the list comes from syncing the permission state, and the tray is refreshed
// afterwards so that it follows the same result. Without one there is no tray, and the services'
// health check gives the list.
Outcome check_permissions(const PageJson&, const CommandContext& ctx) {
  std::vector<std::string> missing;
  if (ctx.app != nullptr) {
    missing = shell::sync_macos_permissions_state(*ctx.app, tray_environment(ctx));
    refresh_tray_state(ctx);
  } else {
    missing = services_for(ctx).health_check();
  }
  // Starting from an array makes the reply [] when nothing is missing, not null.
  PageJson reply = PageJson::array();
  for (auto& name : missing) reply.push_back(std::move(name));
  return reply;
}

Outcome request_microphone_permission(const PageJson&, const CommandContext& ctx) {
  return request_then_refresh(services_for(ctx).request_microphone_permission, ctx);
}

Outcome request_accessibility_permission(const PageJson&, const CommandContext& ctx) {
  return request_then_refresh(services_for(ctx).request_accessibility_permission, ctx);
}

Outcome open_microphone_preferences(const PageJson&, const CommandContext& ctx) {
  return reply_of(services_for(ctx).open_microphone_preferences());
}

Outcome open_accessibility_preferences(const PageJson&, const CommandContext& ctx) {
  return reply_of(services_for(ctx).open_accessibility_preferences());
}

Outcome open_applications_folder(const PageJson&, const CommandContext& ctx) {
  return reply_of(services_for(ctx).open_applications_folder());
}

Outcome debug_set_missing_permissions(const PageJson&, const CommandContext&) {
  return std::unexpected(std::string("debug_set_missing_permissions is only supported on Windows"));
}

}  // namespace corva::commands::permission_commands
