/*
 * Carries out the updater and restart commands the pages send. Check and install each build their
 * own updater through the factory, and an install asks the feed again before downloading,
 * reporting progress as events. A restart is only requested here; relaunch_if_requested performs
 * it once the shell's loop has ended.
 */
#include "commands/updater_page_commands.hpp"

#include <fmt/format.h>

#include "util/log.hpp"

namespace corva::commands {
namespace {

using platform::PageJson;

constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kDownloadAndInstall = "plugin:updater|download_and_install";
constexpr std::string_view kRestart = "plugin:process|restart";
constexpr std::string_view kLogTarget = "corva_vexa_lib::updater";

PageJson optional_json(const std::optional<std::string>& text) { return text ? PageJson(*text) : PageJson(nullptr); }

// Uses "currentVersion" where the update-available payload uses "current_version"; the two forms
// are not interchangeable for the pages.
PageJson update_json(const platform::AvailableUpdate& update) {
  PageJson out = PageJson::object();
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  out["date"] = optional_json(update.date);
  out["body"] = optional_json(update.body);
  return out;
}

// The id is echoed in each event so that a page can match progress to its own request. "data" is
// always an object, and stays empty for Finished.
PageJson progress_json(const std::string& id, const platform::UpdateDownloadEvent& event) {
  PageJson out = PageJson::object();
  out["id"] = id;
  PageJson data = PageJson::object();
  switch (event.kind) {
    case platform::UpdateDownloadEvent::Kind::Started:
      out["event"] = "Started";
      data["contentLength"] = event.content_length ? PageJson(*event.content_length) : PageJson(nullptr);
      break;
    case platform::UpdateDownloadEvent::Kind::Progress:
      out["event"] = "Progress";
      data["chunkLength"] = event.chunk_length;
      break;
    case platform::UpdateDownloadEvent::Kind::Finished: out["event"] = "Finished"; break;
  }
  out["data"] = std::move(data);
  return out;
}

// A missing key, a value that is not a string and arguments that are not an object all give an
// empty string, so these arguments are optional.
std::string text_arg(const PageJson& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return {};
}

std::expected<PageJson, std::string> download_and_install(platform::WebviewShell& app, platform::Updater& updater,
                                                          const PageJson& args) {
  const std::string progress_id = text_arg(args, "progressId");
  const std::string wanted = text_arg(args, "version");
  // The package address and signature come from the feed itself, never from the page.
  auto offered = updater.check();
  if (!offered) return std::unexpected(offered.error());
  if (!*offered) return std::unexpected(std::string("No update is offered any more"));
  // Guards against the feed moving on after the page showed an offer: if the user accepted 1.3.0
  // and the feed now has 1.4.0, nothing is installed. An empty version accepts whatever is
  // offered.
  if (!wanted.empty() && (*offered)->version != wanted)
    return std::unexpected(
        fmt::format("The update to {} is no longer offered (the feed offers {})", wanted, (*offered)->version));
  util::log::info(kLogTarget, "Installing update {} -> {}", (*offered)->current_version, (*offered)->version);
  // The callback captures locals by reference, so it is valid only during this call. A progress
  // event that cannot be sent does not stop the install.
  auto installed = updater.download_and_install(**offered, [&](const platform::UpdateDownloadEvent& event) {
    (void)app.emit(UPDATER_PROGRESS_EVENT, progress_json(progress_id, event));
  });
  if (!installed) {
    util::log::error(kLogTarget, "Update installation failed: {}", installed.error());
    return std::unexpected(installed.error());
  }
  util::log::info(kLogTarget, "Update {} installed", (*offered)->version);
  return PageJson(nullptr);
}

}  // namespace

bool is_updater_page_command(std::string_view command) {
  return command == kCheck || command == kDownloadAndInstall || command == kRestart;
}

std::expected<PageJson, std::string> run_updater_page_command(platform::WebviewShell& app,
                                                              const UpdaterFactory& make_updater,
                                                              std::string_view command, const PageJson& args) {
  // Handled before the factory is called, so a restart works even when no updater can be built.
  if (command == kRestart) {
    app.request_restart();
    return PageJson(nullptr);
  }
  // Rejects unknown names before an updater is built; past this point the command is either check
  // or install.
  if (!is_updater_page_command(command)) return std::unexpected(fmt::format("Command {} not found", command));
  auto updater = make_updater();
  if (!updater) return std::unexpected(updater.error());
  if (command == kCheck) {
    auto update = (*updater)->check();
    if (!update) return std::unexpected(update.error());
    return *update ? update_json(**update) : PageJson(nullptr);
  }
  return download_and_install(app, **updater, args);
}

std::expected<void, std::string> relaunch_if_requested(bool restart_requested, platform::Relauncher& relauncher) {
  if (!restart_requested) return {};
  util::log::info(kLogTarget, "Restarting the application");
  // A successful relaunch does not come back here, so buffered log lines have to be written out
  // first.
  util::log::flush();
  return relauncher.relaunch();
}

}  // namespace corva::commands
