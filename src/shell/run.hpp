#pragma once
// The application's assembly: the event bus, the log target, the shell's services, the
// generated context, the set-up hook and the loop with the exit rule. Returns the exit status.

#include <memory>

#include "platform/webview_shell.hpp"
#include "shell/setup.hpp"

namespace corva::shell {

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;

int run(std::shared_ptr<platform::WebviewShell> app, ShellEnvironment env);

// Builds the context on a thread named "generated vexa context creation" with an 8 MiB stack
// and waits for it.
ShellContext build_context_on_large_stack(const std::function<ShellContext()>& build);

}  // namespace corva::shell
