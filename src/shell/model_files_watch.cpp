/*
 * Turns changes in the models folder into a page event: the watcher's callback filters entry names
 * and emits, and the watch it returns goes into the app's managed state.
 */
#include "shell/model_files_watch.hpp"

#include "core/settings_enums.hpp"
#include "shell/panels.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"

namespace corva::shell {
namespace {

// The watch, kept by the shell.
struct ModelFilesWatch {
  std::unique_ptr<platform::FolderWatch> watch;
};

}  // namespace

void watch_model_files(platform::WebviewShell& app, const std::filesystem::path& folder, const FolderWatcher& watcher) {
  // The callback holds a plain reference to app, so the watch must not outlive it; keeping the
  // watch in app's own state ties the two together.
  auto watch = watcher(folder, [&app](std::string_view entry_name) {
    if (!core::whisper_model::from_filename(entry_name)) return;
    if (auto sent = app.emit(MODELS_CHANGED_EVENT, platform::PageJson(nullptr)); !sent)
      util::log::error(SHELL_LOG_TARGET, "Failed to emit models-changed event: {}", sent.error());
  });
  if (!watch) {
    util::log::warn(SHELL_LOG_TARGET, "Cannot watch the models folder {}: {}", util::debug_path(folder), watch.error());
    return;
  }
  app.state().manage(std::make_shared<ModelFilesWatch>(ModelFilesWatch{std::move(*watch)}));
}

}  // namespace corva::shell
