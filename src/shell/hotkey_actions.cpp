/*
 * Passes a command-line action to the shortcut service in the managed environment. Both ways to
 * fail, no usable environment and no shortcut that takes the action, end in a warning and false,
 * so the caller needs no error handling beyond the result.
 */
#include "shell/hotkey_actions.hpp"

#include "platform/wayland/shortcut_actions.hpp"
#include "shell/hotkey_environment.hpp"
#include "util/log.hpp"

namespace corva::shell::hotkey {

bool run_hotkey_action(platform::WebviewShell& app, platform::ShortcutAction action) {
  const std::string_view option = platform::wayland::action_option(action);
  auto environment = hotkey_environment(app);
  if (!environment) {
    util::log::warn(kLogTarget, "Command-line action {} ignored: {}", option, environment.error());
    return false;
  }
  util::log::info(kLogTarget, "Command-line action {}", option);
  if ((*environment)->shortcuts->deliver_action(action)) return true;
  util::log::warn(kLogTarget, "Command-line action {} ignored: no registered shortcut takes it", option);
  return false;
}

}  // namespace corva::shell::hotkey
