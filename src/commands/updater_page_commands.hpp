#pragma once
// The shell's updater and process commands of the pages: "plugin:updater|check",
// "plugin:updater|download_and_install" (progress as "corva://updater-progress" events carrying
// the page's `progressId`) and "plugin:process|restart". The calling window's permission is
// checked by the page bridge before these run.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/process_relaunch.hpp"
#include "platform/updater.hpp"
#include "platform/webview_shell.hpp"

namespace corva::commands {

inline constexpr std::string_view UPDATER_PROGRESS_EVENT = "corva://updater-progress";

using UpdaterFactory = std::function<std::expected<std::shared_ptr<platform::Updater>, std::string>()>;

bool is_updater_page_command(std::string_view command);

// Runs one of them (blocking: the download runs inside). Reply of check: null or
// {currentVersion, version, date, body}; of download_and_install and restart: null.
[[nodiscard]] std::expected<platform::PageJson, std::string> run_updater_page_command(platform::WebviewShell& app,
                                                                                      const UpdaterFactory& updater,
                                                                                      std::string_view command,
                                                                                      const platform::PageJson& args);

// After the shell's loop has ended: starts the program again when the loop ended for a restart.
// Returns only when there was nothing to do or the restart failed.
[[nodiscard]] std::expected<void, std::string> relaunch_if_requested(bool restart_requested,
                                                                     platform::Relauncher& relauncher);

}  // namespace corva::commands
