/*
 * Takes a named page call from lookup to reply. The dispatcher finds the table entry, refuses
 * arguments nested too deeply, asks for a context and has the arguments checked, then runs the
 * handler at once or posts it to one of two runtimes. Either way run_command sends the outcome and
 * turns an exception into an error text.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "commands/command_args.hpp"
#include "platform/page_call.hpp"
#include "util/log.hpp"

namespace corva::commands {
namespace {

constexpr std::string_view kLogTarget = "corva_vexa_lib::commands";

// Runs the work and sends its outcome. A failure that escapes the work (it poisons a lock it
// held) still answers the call.
void run_command(const CommandSpec& spec, const platform::PageJson& args, const CommandContext& ctx,
                 const Reply& reply) {
  try {
    reply.send(spec.handler(args, ctx));
  } catch (const std::exception& failure) {
    util::log::error(kLogTarget, "Command {} failed: {}", spec.name, failure.what());
    reply.send(std::unexpected(fmt::format("Command {} failed: {}", spec.name, failure.what())));
  } catch (...) {
    util::log::error(kLogTarget, "Command {} failed", spec.name);
    reply.send(std::unexpected(fmt::format("Command {} failed", spec.name)));
  }
}

}  // namespace

std::string unknown_command_text(std::string_view command) { return fmt::format("Command {} not found", command); }

Dispatcher::Dispatcher(CommandTable table, ContextSource context_source, util::AsyncRuntime& worker,
                       util::AsyncRuntime& async)
    : table_(std::move(table)), context_source_(std::move(context_source)), worker_(worker), async_(async) {}

bool Dispatcher::dispatch(std::string_view command, const platform::PageJson& args, std::string_view window_label,
                          Reply reply) {
  const CommandSpec* spec = table_.find(command);
  if (spec == nullptr || spec->handler == nullptr) return false;
  // Refused before anything copies them: copies of a JSON value recurse once per level.
  if (platform::nested_deeper_than(args, platform::MAX_ARGUMENT_DEPTH)) {
    reply.send(std::unexpected(platform::arguments_too_deep_text()));
    return true;
  }

  // The context is taken on the calling thread even for posted commands, so they work with what
  // was registered when the page called.
  CommandContext ctx = context_source_(window_label);
  auto checked = extract_arguments(*spec, args, ctx);
  if (!checked) {
    reply.send(std::unexpected(std::move(checked.error())));
    return true;
  }

  switch (spec->placement) {
    case Placement::Main: run_command(*spec, *checked, ctx, reply); break;
    case Placement::Worker:
    case Placement::Async: {
      auto& runtime = spec->placement == Placement::Worker ? worker_ : async_;
      // The closure may run after dispatch has returned, so it owns what it uses. The entry is
      // copied, because spec points into the table; the checked arguments, the context and the
      // reply are moved, because nothing here needs them again.
      runtime.post([spec = *spec, args = std::move(*checked), ctx = std::move(ctx), reply = std::move(reply)] {
        run_command(spec, args, ctx, reply);
      });
      break;
    }
  }
  return true;
}

}  // namespace corva::commands
