#pragma once
// The dispatcher as the webview shell's command handler: the injected states come from the
// shell's managed state at the time of each call; an unknown name is rejected with
// "Command NAME not found".

#include "commands/dispatcher.hpp"
#include "platform/webview_shell.hpp"

namespace corva::commands {

// The context of one call: the shell as `app`, the states the set-up has registered.
CommandContext context_from_shell(platform::WebviewShell& shell, std::string_view window_label);

// `dispatcher` must outlive the shell's loop.
platform::CommandHandler shell_command_handler(Dispatcher& dispatcher);

}  // namespace corva::commands
