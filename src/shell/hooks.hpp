#pragma once
// What the shell calls of the parts of the application built beside it: the update checker, the
// history and update-offer reads, the pages' command dispatcher and the generated application
// context. Each has a default that keeps the shell
// working without that part; the application fills them when it is assembled.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_bus.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell {

// What the shell takes of the generated application context.
struct ShellContext {
  std::vector<platform::WindowConfig> configured_windows;
};

struct ShellHooks {
  // Starts the periodic update check (nothing in portable mode). Default: nothing.
  std::function<void(std::shared_ptr<platform::WebviewShell> app)> start_auto_update_checker;
  // The history page reply: records newest first, each a JSON object with "text". Default: read
  // from the history database.
  std::function<std::expected<platform::PageJson, std::string>(std::uint64_t limit, std::uint64_t offset)> get_history;
  // The stored update offer's version (nothing when none is offered). Default: no offer.
  std::function<std::expected<std::optional<std::string>, std::string>()> read_available_update_state;
  // The pages' command calls. Default: none installed.
  platform::CommandHandler command_handler;
  // The generated context. Default: the configured overlay window.
  std::function<ShellContext()> generated_context;

  static ShellHooks defaults();
};

// The overlay window as the application configuration declares it (hidden until ordered in).
platform::WindowConfig configured_overlay_window();
// The newest history rows read from the history database.
[[nodiscard]] std::expected<platform::PageJson, std::string> read_history_from_database(std::uint64_t limit,
                                                                                        std::uint64_t offset);

}  // namespace corva::shell
