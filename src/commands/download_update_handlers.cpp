/*
 * Connects page commands, the scheduling of update checks and the shell's hooks to the model
 * download and update functions. Three of the handlers share one shape: get the application or
 * fail, call the function with its environment, then answer with an error text, JSON null or the
 * offer. Two setup functions put the periodic checks on a runtime and fill the shell's hooks.
 */
#include "commands/download_update_handlers.hpp"

#include "commands/model_download.hpp"
#include "commands/update_commands.hpp"

namespace corva::commands {
namespace {

using platform::PageJson;

std::expected<platform::WebviewShell*, std::string> app_of(const CommandContext& ctx) {
  if (ctx.app == nullptr) return std::unexpected(std::string("the application handle is not available"));
  return ctx.app;
}

// Lets the page tell two cases apart: no offer is a successful null, while a failed check is an
// error.
PageJson offer_json(const std::optional<UpdateAvailableEventPayload>& offer) {
  return offer ? to_json(*offer) : PageJson(nullptr);
}

Outcome download_model_command(const PageJson& args, const CommandContext& ctx) {
  auto app = app_of(ctx);
  if (!app) return std::unexpected(app.error());
  // The first star opens the expected, the second follows the pointer in it. On a const JSON value
  // operator[] needs the key to exist, which rests on the table declaring all three as required
  // text.
  auto done = content_commands::download_model(**app, *content_commands::model_download_environment(),
                                               args["modelId"].get<std::string>(), args["url"].get<std::string>(),
                                               args["filename"].get<std::string>());
  if (!done) return std::unexpected(done.error());
  return PageJson(nullptr);
}

Outcome check_for_updates_now_command(const PageJson&, const CommandContext& ctx) {
  auto app = app_of(ctx);
  if (!app) return std::unexpected(app.error());
  auto offer = update_commands::check_for_updates_now(**app, *update_commands::update_check_environment());
  if (!offer) return std::unexpected(offer.error());
  return offer_json(*offer);
}

Outcome clear_available_update_command(const PageJson&, const CommandContext& ctx) {
  auto app = app_of(ctx);
  if (!app) return std::unexpected(app.error());
  auto cleared = update_commands::clear_available_update(**app, *update_commands::update_check_environment());
  if (!cleared) return std::unexpected(cleared.error());
  return PageJson(nullptr);
}

// Answers with the same error whatever the page sends; "version" is declared in the table but not
// read here.
Outcome debug_set_available_update_command(const PageJson&, const CommandContext&) {
  return std::unexpected(std::string(update_commands::DEBUG_SET_AVAILABLE_UPDATE_ERROR));
}

}  // namespace

void install_download_and_update_commands(CommandTable& table) {
  table.install("download_model", download_model_command);
  table.install("check_for_updates_now", check_for_updates_now_command);
  table.install("clear_available_update", clear_available_update_command);
  table.install("debug_set_available_update", debug_set_available_update_command);
}

void run_update_checks_on(util::AsyncRuntime& async) {
  // A copy is changed and handed back whole, so that only schedule_after differs from the
  // environment it was taken from.
  auto checks = *update_commands::update_check_environment();
  checks.schedule_after = [&async](std::chrono::milliseconds delay, std::function<void()> job) {
    async.post_after(delay, std::move(job));
  };
  update_commands::configure_update_checks(std::move(checks));
}

void install_update_hooks(shell::ShellHooks& hooks) {
  // The coordinator lock and the update environment are looked up when the hook runs, not when it
  // is installed.
  hooks.start_auto_update_checker = [](std::shared_ptr<platform::WebviewShell> app) {
    update_commands::start_auto_update_checker(app, app->state().try_get<shell::CoordinatorLock>(),
                                               update_commands::update_check_environment());
  };
  hooks.read_available_update_state = update_commands::read_available_update_version;
}

}  // namespace corva::commands
