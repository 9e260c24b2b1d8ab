// The GTK shell with the real dispatcher and page bridge, set up the way the application does
// (tray, hand-over opening the settings window), for the end-to-end test. The checking script
// in the settings page reports through the test-only command "e2e_report"; the host writes the
// report with what it saw itself to the file named by CORVA_E2E_REPORT and exits.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "commands/shell_commands.hpp"
#include "e2e_pages.hpp"
#include "platform/gtk/gtk_webview_shell.hpp"
#include "util/log.hpp"

namespace {

using corva::platform::PageJson;
namespace gtk = corva::platform::gtk;

// The check script is matched by its exact path, and every other path gets the settings document
// with its policy. The script reply carries no policy because the one sent with the document
// governs the page that loads it.
gtk::PageAsset serve(std::string_view path) {
  if (path == "/assets/e2e-check.js") return {200, "text/javascript", std::string(corva::e2e::kCheckScript), std::nullopt};
  return {200, "text/html", std::string(corva::e2e::kSettingsDocument), std::string(corva::e2e::kPolicy)};
}

// An empty status grants the call, and both the window label and the command have to pass.
// "settings" asking for "plugin:window|set_size" passes the first test and fails the second, which
// is the refusal the check script records as `refused`.
corva::platform::Status check_permission(std::string_view label, std::string_view command) {
  const bool granted_window = label == "settings" || label == "onboarding" || label == "tooltip";
  const bool granted_command = command != "plugin:window|set_size";
  if (granted_window && granted_command) return {};
  return std::unexpected("Command " + std::string(command) + " not allowed by ACL");
}

corva::platform::IconImage tray_icon() {
  // Four bytes per pixel make 4096 zero bytes; setting bytes 3, 7 and so on up to 4095 to 255
  // gives an opaque black square.
  corva::platform::IconImage icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) icon.rgba[i + 3] = 255;
  return icon;
}

void open_settings(corva::platform::WebviewShell& shell) {
  // A window that already has this label is brought forward, so repeated hand-overs or menu clicks
  // do not try to create a second one.
  if (auto existing = shell.get_window("settings")) {
    existing->show();
    existing->set_focus();
    return;
  }
  corva::platform::WindowConfig config;
  config.label = "settings";
  config.url = "/";
  config.title = "Corvane Settings";
  config.inner_size = {788, 568};
  config.decorations = false;
  config.transparent = true;
  config.resizable = false;
  config.center = true;
  if (auto created = shell.create_window(config); !created) std::fprintf(stderr, "settings window: %s\n", created.error().c_str());
}

}  // namespace

int main() {
  corva::log::enable_stdout(true);
  corva::log::set_max_level(corva::log::Level::Info);
  corva::log::CaptureSink seen;
  const char* report_path = std::getenv("CORVA_E2E_REPORT");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");

  gtk::GtkShellOptions options;
  options.serve_asset = serve;
  options.init_script = std::string(corva::e2e::kInitScript);
  options.check_permission = check_permission;
  // `getenv` gives null for an unset variable, which must not be turned into a string.
  options.runtime_folder = runtime != nullptr ? runtime : "";
  auto created = gtk::GtkWebviewShell::create(std::move(options));
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  auto& shell = **created;

  // Locals are destroyed in reverse order, so the dispatcher goes before the two runtimes handed
  // to it.
  corva::util::AsyncRuntime worker(1);
  corva::util::AsyncRuntime async(2);
  corva::commands::Dispatcher dispatcher(
      corva::commands::application_command_table(),
      [&shell](std::string_view label) { return corva::commands::context_from_shell(shell, label); }, worker, async);
  auto commands = corva::commands::shell_command_handler(dispatcher);
  // The coordinator is registered (without one inside) so that calls reach the commands.
  shell.state().manage(std::make_shared<corva::commands::CoordinatorState>());

  // The exit rule answers with this flag, so it refuses each exit request until the report has
  // arrived.
  std::atomic<bool> allow_exit{false};
  shell.set_exit_rule([&allow_exit](const corva::platform::ExitRequest&) { return allow_exit.load(); });
  shell.set_second_instance_handler([&shell](std::vector<std::string>, std::string) {
    // GTK work belongs on the thread that runs its main loop, so opening the window is queued
    // there.
    shell.run_on_main([&shell] { open_settings(shell); });
  });
  // The lambda captures locals of `main` by reference, which works because they outlive
  // `shell.run`. `call` and `reply` are moved only on the last path, after the two test commands
  // have been ruled out.
  shell.set_command_handler([&](corva::platform::CommandCall call, corva::platform::CommandReply reply) {
    if (call.command == "e2e_emit_from_worker") {
      // The join means `emit` has returned before the page gets its reply.
      std::thread([&shell] { shell.emit("e2e-native-event", PageJson{{"from", "worker"}}); }).join();
      return reply(PageJson(nullptr));
    }
    if (call.command == "e2e_report") {
      PageJson report = call.args["report"];
      report["window_label"] = call.window_label;
      if (report_path != nullptr) std::ofstream(report_path) << report.dump(2) << '\n';
      reply(PageJson(nullptr));
      // The flag has to be set before the request, or the exit rule would still answer false.
      allow_exit = true;
      shell.request_exit(0);
      return;
    }
    commands(std::move(call), std::move(reply));
  });

  const int code = shell.run({}, [](corva::platform::WebviewShell& app) -> corva::platform::Status {
    corva::platform::TrayConfig tray;
    tray.id = "main";
    tray.icon = tray_icon();
    tray.tooltip = "Corvane";
    tray.menu = {corva::platform::MenuItem::item("settings", "Settings"), corva::platform::MenuItem::separator(),
                 corva::platform::MenuItem::item("quit", "Quit")};
    tray.on_menu_event = [&app](std::string_view id) {
      if (id == "settings") open_settings(app);
    };
    if (auto created_tray = app.create_tray(std::move(tray)); !created_tray) return std::unexpected(created_tray.error());
    std::puts("E2E-READY");
    // Piped output is held in a buffer, so without the flush a waiting process might not see the
    // ready line.
    std::fflush(stdout);
    return {};
  });
  corva::log::flush();
  return code;
}
