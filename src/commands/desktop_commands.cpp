/*
 * Turns page calls into calls of the shell's hotkey, log, diagnostics, overlay and notification
 * functions, and their results into replies. A handler reads the arguments it has from JSON, calls
 * the shell and passes the result on: an error text becomes a failed outcome, success becomes JSON
 * null or a value. The table reaches the handlers once install_desktop_commands has entered them.
 */
#include "commands/desktop_commands.hpp"

#include <optional>
#include <utility>

#include "commands/command_services.hpp"
#include "shell/diagnostics_commands.hpp"
#include "shell/hotkey_commands.hpp"
#include "shell/hotkey_status.hpp"
#include "shell/log_files.hpp"
#include "shell/notifications.hpp"
#include "shell/panels.hpp"
#include "util/utf8.hpp"

namespace corva::commands {
namespace {

using platform::PageJson;
namespace hotkey = shell::hotkey;
namespace diagnostics = shell::diagnostics;

// A command without a result still has to answer the page, so success is sent as JSON null, and a
// failure keeps its text unchanged.
Outcome nothing(const std::expected<void, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return PageJson(nullptr);
}

Outcome binding_reply(const std::expected<hotkey::BindingResponse, std::string>& response) {
  if (!response) return std::unexpected(response.error());
  return hotkey::to_json(*response);
}

// Throws when the key is missing or does not hold a string, so it needs a key that the table
// declares as text. The dispatcher would turn the exception into a failed reply.
std::string text_arg(const PageJson& args, std::string_view key) {
  return args.at(std::string(key)).get<std::string>();
}

// Like the other hotkey handlers it dereferences ctx.app without a test, so the context must carry
// an application; the table lists it as a parameter of these commands.
Outcome change_binding(const PageJson& args, const CommandContext& ctx) {
  return binding_reply(hotkey::change_binding(*ctx.app, text_arg(args, "newBinding")));
}
Outcome reset_binding(const PageJson&, const CommandContext& ctx) {
  return binding_reply(hotkey::reset_binding(*ctx.app));
}
Outcome suspend_binding(const PageJson&, const CommandContext& ctx) {
  return nothing(hotkey::suspend_binding(*ctx.app));
}
Outcome resume_binding(const PageJson&, const CommandContext& ctx) { return nothing(hotkey::resume_binding(*ctx.app)); }
Outcome update_global_hotkey(const PageJson& args, const CommandContext& ctx) {
  return nothing(hotkey::update_global_hotkey(*ctx.app, text_arg(args, "newHotkey"), ctx.event_bus_state));
}
Outcome change_recording_mode(const PageJson& args, const CommandContext& ctx) {
  return nothing(hotkey::change_recording_mode(*ctx.app, text_arg(args, "mode")));
}
Outcome get_binding_status(const PageJson&, const CommandContext& ctx) {
  auto status = hotkey::get_binding_status(*ctx.app);
  if (!status) return std::unexpected(status.error());
  return hotkey::to_json(*status);
}
Outcome trigger_hotkey_fallback(const PageJson& args, const CommandContext& ctx) {
  return nothing(hotkey::trigger_hotkey_fallback(*ctx.app, text_arg(args, "phase")));
}

// The environment managed in the shell's state (tests), else the running process's.
const diagnostics::DiagnosticsEnvironment& diagnostics_for(const CommandContext& ctx) {
  // The diagnostics commands do not list the application in the table, so ctx.app is tested before
  // use.
  if (ctx.app != nullptr)
    if (auto managed = ctx.app->state().try_get<diagnostics::DiagnosticsEnvironment>()) return *managed;
  // Built once, by the first call that gets here, so app_version comes from that call's services.
  // The two lambdas look up the log folder and file afresh each time they are called.
  static const diagnostics::DiagnosticsEnvironment process = diagnostics::process_diagnostics_environment(
      [] { return shell::logging::get_log_dir(); }, [] { return shell::logging::get_current_log_file(); },
      services_for(ctx).app_version);
  return process;
}

Outcome get_log_file_path(const PageJson&, const CommandContext&) {
  auto file = shell::logging::get_current_log_file();
  if (!file) return std::unexpected(file.error());
  // A file path need not be valid UTF-8, while the JSON library by default throws when it writes
  // out a string that is not, so the path goes through lossy_text first.
  return PageJson(util::lossy_text(*file));
}
Outcome open_log_directory(const PageJson&, const CommandContext& ctx) {
  return nothing(diagnostics::open_log_directory(diagnostics_for(ctx)));
}
Outcome export_diagnostics_bundle(const PageJson&, const CommandContext& ctx) {
  auto path = diagnostics::export_diagnostics_bundle(diagnostics_for(ctx));
  if (!path) return std::unexpected(path.error());
  return PageJson(*path);
}
Outcome prepare_diagnostics_email(const PageJson& args, const CommandContext& ctx) {
  return nothing(diagnostics::prepare_diagnostics_email(diagnostics_for(ctx), text_arg(args, "path")));
}
Outcome open_exported_diagnostics_folder(const PageJson& args, const CommandContext& ctx) {
  return nothing(diagnostics::open_exported_diagnostics_folder(diagnostics_for(ctx), text_arg(args, "path")));
}

Outcome hide_overlay(const PageJson&, const CommandContext&) { return nothing(shell::call_hide_overlay()); }
Outcome emit_notification(const PageJson& args, const CommandContext& ctx) {
  return nothing(shell::notifications::emit_notification(*ctx.app, text_arg(args, "level"), text_arg(args, "title"),
                                                         text_arg(args, "message")));
}
Outcome emit_critical_error(const PageJson& args, const CommandContext& ctx) {
  std::optional<std::string> details;
  // The contains test comes first because at throws on a missing key, and the null test because
  // text_arg throws on null. A missing key and null both leave details unset, while "" gives a
  // present but empty text.
  if (args.contains("details") && !args.at("details").is_null()) details = text_arg(args, "details");
  return nothing(shell::notifications::emit_critical_error(*ctx.app, text_arg(args, "title"), text_arg(args, "message"),
                                                           std::move(details)));
}

}  // namespace

void install_desktop_commands(CommandTable& table) {
  // The names must match the table's letter for letter: install finds nothing for a misspelt one,
  // and the real command stays without a handler.
  const std::pair<std::string_view, Handler> handlers[] = {
      {"change_binding", change_binding},
      {"reset_binding", reset_binding},
      {"suspend_binding", suspend_binding},
      {"resume_binding", resume_binding},
      {"update_global_hotkey", update_global_hotkey},
      {"change_recording_mode", change_recording_mode},
      {"trigger_hotkey_fallback", trigger_hotkey_fallback},
      {"get_binding_status", get_binding_status},
      {"get_log_file_path", get_log_file_path},
      {"open_log_directory", open_log_directory},
      {"export_diagnostics_bundle", export_diagnostics_bundle},
      {"prepare_diagnostics_email", prepare_diagnostics_email},
      {"open_exported_diagnostics_folder", open_exported_diagnostics_folder},
      {"hide_overlay", hide_overlay},
      {"emit_notification", emit_notification},
      {"emit_critical_error", emit_critical_error},
  };
  for (const auto& [name, handler] : handlers) table.install(name, handler);
}

}  // namespace corva::commands
