#pragma once
// Tells the pages when a model file appears in the models folder, leaves it, is renamed there or
// finishes being written: the event "models-changed" (no payload), after which they read the
// catalogue again. Other entries (a download's ".part" file among them) are not announced.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/folder_watch.hpp"
#include "platform/webview_shell.hpp"

namespace corva::shell {

inline constexpr std::string_view MODELS_CHANGED_EVENT = "models-changed";

using FolderWatcher = std::function<std::expected<std::unique_ptr<platform::FolderWatch>, std::string>(
    const std::filesystem::path& folder, platform::FolderChange on_change)>;

// Watches `folder` for as long as `app` lives (the watch is kept in its managed state). A folder
// that cannot be watched is logged and left alone.
void watch_model_files(platform::WebviewShell& app, const std::filesystem::path& folder, const FolderWatcher& watcher);

}  // namespace corva::shell
