#pragma once
// The exit permission and the rule that decides whether an exit request of the shell passes:
// only after the tray's "Quit" has set ALLOW_EXIT. Restarts and termination signals are not
// exit requests and are never held back.

#include <atomic>
#include <memory>

#include "platform/webview_shell.hpp"

namespace corva::shell {

// False at start; set only by the tray's "Quit".
std::shared_ptr<std::atomic<bool>> ALLOW_EXIT();
void reset_allow_exit_for_tests();

// True lets the request pass.
bool handle_run_event(const platform::ExitRequest& request);

}  // namespace corva::shell
