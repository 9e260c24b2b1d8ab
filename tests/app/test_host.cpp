// corvane's own assembly (the GTK shell, embedded pages, dispatcher, hotkey module and set-up),
// with test-only additions for the desktop end-to-end tests:
// - the commands "e2e_emit_from_worker" (sends a page event from another thread), "e2e_report"
//   (writes the page's report to CORVA_E2E_REPORT and ends the program), "e2e_observe" (appends
//   one line {"window", "name", "observation"} to CORVA_E2E_OBSERVE) and "e2e_arm_tooltip"
//   (starts the tooltip's checking script; answers whether the tooltip has reported ready);
// - CORVA_E2E_CHECK chooses the checking script started in a window when that window first calls
//   a command: "bridge" (the default) and "pages" in the settings window, "onboarding" in the
//   onboarding window;
// - with CORVA_E2E_SCRIPTED_DICTATION set, the coordinator records from a sim microphone playing a
//   tone and transcribes with the scripted speech engine (pasting into a sim desktop); with
//   CORVA_E2E_PACED_MICROPHONE set as well, the tone plays at its real pace.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/application.hpp"
#include "check_script.hpp"
#include "page_script.hpp"
#include "paced_microphone.hpp"
#include "pages_scripts.hpp"
#include <gtest/gtest.h>

#include "core/ui_callback.hpp"
#include "delivery/coordinator_harness.hpp"
#include "shell/exit_rule.hpp"
#include "shell/panels.hpp"

namespace {

using corva::platform::PageJson;

corva::platform::WebviewShell* g_shell = nullptr;
bool g_check_started = false;
bool g_tooltip_ready = false;

struct CheckingScript {
  std::string_view window_label;
  std::string script;
};

CheckingScript checking_script() {
  const char* mode = std::getenv("CORVA_E2E_CHECK");
  const std::string_view chosen = mode != nullptr ? mode : "bridge";
  if (chosen == "pages") return {"settings", corva::e2e::page_script(corva::e2e::kGeneralTabScript)};
  if (chosen == "onboarding") return {"onboarding", corva::e2e::page_script(corva::e2e::kOnboardingScript)};
  return {"settings", std::string(corva::e2e::kCheckScript)};
}

void append_observation(const std::string& window_label, const PageJson& args) {
  const char* path = std::getenv("CORVA_E2E_OBSERVE");
  if (path == nullptr) return;
  PageJson line{{"window", window_label},
                {"name", args.value("name", "")},
                {"observation", args.value("observation", PageJson())}};
  std::ofstream(path, std::ios::app) << line.dump() << '\n';
}

void filter(corva::platform::CommandCall call, corva::platform::CommandReply reply,
            const corva::platform::CommandHandler& next) {
  static const CheckingScript check = checking_script();
  if (call.window_label == check.window_label && !g_check_started) {
    g_check_started = true;
    if (auto window = g_shell->get_window(call.window_label)) (void)window->eval(check.script);
  }
  if (call.command == "e2e_observe") {
    append_observation(call.window_label, call.args);
    if (call.window_label == corva::shell::TOOLTIP_LABEL && call.args.value("name", "") == "ready")
      g_tooltip_ready = true;
    return reply(PageJson(nullptr));
  }
  if (call.command == "e2e_arm_tooltip") {
    // Evaluated again until the page reports: the tooltip page may still be loading at first.
    if (!g_tooltip_ready) {
      if (auto tooltip = g_shell->get_window(corva::shell::TOOLTIP_LABEL))
        (void)tooltip->eval(corva::e2e::page_script(corva::e2e::kTooltipScript));
    }
    return reply(PageJson(g_tooltip_ready));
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
  // The stand-in model is found as the environment override names it: the service's settings
  // come from the session's settings file, which names no model.
  harness->environment.set("WHISPER_MODEL", harness->model_file.string());
  // The harness records UI states through the process-wide hook, whose first setting wins: the
  // shell's own callback, set during set-up, is to drive the panels here.
  corva::core::ui_callback::reset_for_tests();
  if (std::getenv("CORVA_E2E_PACED_MICROPHONE") != nullptr) {
    // The harness's blocks are 100 ms of audio each.
    auto paced = std::make_shared<corva::e2e::PacedMicrophone>(harness->mic, std::chrono::milliseconds(100));
    harness->audio_host = [paced] { return std::make_shared<corva::e2e::SingleMicrophoneHost>(paced); };
  }
  env.create_coordinator = [](corva::core::AppSettings settings, std::shared_ptr<corva::core::EventBus> bus) {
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
