// corvane's own assembly (the GTK shell, embedded pages, dispatcher, hotkey module and set-up),
// with test-only additions for the desktop end-to-end tests:
// - the commands "e2e_emit_from_worker" (sends a page event from another thread) and
//   "e2e_report" (writes the page's report to CORVA_E2E_REPORT and ends the program);
// - the first command from the settings page starts the checking script inside that page;
// - with CORVA_E2E_SCRIPTED_DICTATION set, the coordinator records from a sim microphone playing a
//   tone and transcribes with the scripted speech engine (pasting into a sim desktop).

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/application.hpp"
#include "check_script.hpp"
#include <gtest/gtest.h>

#include "delivery/coordinator_harness.hpp"
#include "shell/exit_rule.hpp"

namespace {

using corva::platform::PageJson;

corva::platform::WebviewShell* g_shell = nullptr;
bool g_check_started = false;

void filter(corva::platform::CommandCall call, corva::platform::CommandReply reply,
            const corva::platform::CommandHandler& next) {
  if (call.window_label == "settings" && !g_check_started) {
    g_check_started = true;
    if (auto window = g_shell->get_window("settings")) (void)window->eval(corva::e2e::kCheckScript);
  }
  if (call.command == "e2e_emit_from_worker") {
    std::thread([] { (void)g_shell->emit("e2e-native-event", PageJson{{"from", "worker"}}); }).join();
    return reply(PageJson(nullptr));
  }
  if (call.command == "e2e_report") {
    PageJson report = call.args["report"];
    report["window_label"] = call.window_label;
    if (const char* path = std::getenv("CORVA_E2E_REPORT")) std::ofstream(path) << report.dump(2) << '\n';
    reply(PageJson(nullptr));
    // As the tray's "Quit" does.
    corva::shell::ALLOW_EXIT()->store(true);
    g_shell->request_exit(0);
    return;
  }
  next(std::move(call), std::move(reply));
}

void use_scripted_dictation(corva::shell::ShellEnvironment& env) {
  // Lives as long as the process; its own folder holds the stand-in model and the tone.
  const std::string data_dir = std::getenv("CORVA_APP_DATA_DIR");
  static auto* harness = new corva::delivery::testing::CoordinatorHarness();
  ::setenv("CORVA_APP_DATA_DIR", data_dir.c_str(), 1);
  harness->script_segments({" hello from the hotkey"});
  env.create_coordinator = [](corva::settings::AppSettings settings, std::shared_ptr<corva::core::EventBus> bus) {
    return corva::delivery::ApplicationCoordinator::create(std::move(settings), std::move(bus),
                                                           harness->environment_for_tests());
  };
}

}  // namespace

int main(int /*argc*/, char** argv) {
  corva::app::AssemblyOptions options;
  options.command_filter = filter;
  options.with_shell = [](corva::platform::WebviewShell& shell) { g_shell = &shell; };
  if (std::getenv("CORVA_E2E_SCRIPTED_DICTATION") != nullptr) options.adjust_environment = use_scripted_dictation;
  const int code = corva::app::run_application(argv, std::move(options));
  std::fflush(nullptr);
  std::_Exit(code);
}
