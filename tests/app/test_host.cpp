// corvane's own assembly (the GTK shell, embedded pages, dispatcher, hotkey module and set-up),
// with test-only additions for the desktop end-to-end tests:
// - the commands "e2e_emit_from_worker" (sends a page event from another thread), "e2e_report"
//   (writes the page's report to CORVA_E2E_REPORT and ends the program), "e2e_observe" (appends
//   one line {"window", "name", "observation"} to CORVA_E2E_OBSERVE) and "e2e_arm_tooltip"
//   (starts the tooltip's checking script; answers {ready, window, started}: whether the tooltip
//   has reported ready, whether its window exists and how often the script was given to it) and
//   "e2e_shot" {name, state?, delay_ms?} (for scripts/screens: reports the UI state when given,
//   waits, then writes the X display to CORVA_E2E_SHOTS/<name>.png with ImageMagick's import, or
//   the screen with CORVA_E2E_SHOT_COMMAND, a program given the file's path, where that is set);
// - CORVA_E2E_CHECK chooses the checking scripts started in a window when that window first calls
//   a command: "bridge" (the default) and "pages" in the settings window, "onboarding",
//   "hotkey_in_use" and "model-download" in the onboarding window, "meter" in the settings window (its
//   Audio tab's level meter), "screens" in both, "panels" in the onboarding window (the panels'
//   states and the hotkey step, for the Wayland desktops); "model-download" also serves the model files on
//   loopback HTTPS (model_server.hpp);
// - with CORVA_E2E_SCRIPTED_DICTATION set, the coordinator records from a sim microphone playing a
//   tone and transcribes with the scripted speech engine (pasting into a sim desktop); with
//   CORVA_E2E_PACED_MICROPHONE set as well, the tone plays at its real pace; with
//   CORVA_E2E_MODEL_LOAD_FAILURE set as well, every model load fails with its text and the
//   coordinator's notifications go to the desktop;
// - the model catalogue counts model files by their size alone (they are stand-ins).

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/application.hpp"
#include "app/process_end.hpp"
#include "check_script.hpp"
#include "model_server.hpp"
#include "page_script.hpp"
#include "paced_microphone.hpp"
#include "pages_scripts.hpp"
#include "screens_scripts.hpp"
#include <gtest/gtest.h>

#include "commands/command_services.hpp"
#include "core/notifications.hpp"
#include "core/ui_callback.hpp"
#include "delivery/coordinator_harness.hpp"
#include "shell/exit_rule.hpp"
#include "shell/panels.hpp"
#include "util/process.hpp"

namespace {

using corva::platform::PageJson;

corva::platform::WebviewShell* g_shell = nullptr;
corva::e2e::ModelServer* g_model_server = nullptr;
// Windows whose checking script has been started.
std::set<std::string, std::less<>> g_started;
bool g_tooltip_ready = false;
int g_tooltip_starts = 0;

// Window label to the script started there.
using CheckingScripts = std::map<std::string, std::string, std::less<>>;

CheckingScripts checking_scripts() {
  const char* mode = std::getenv("CORVA_E2E_CHECK");
  const std::string_view chosen = mode != nullptr ? mode : "bridge";
  if (chosen == "pages") return {{"settings", corva::e2e::page_script(corva::e2e::kGeneralTabScript)}};
  if (chosen == "onboarding") return {{"onboarding", corva::e2e::page_script(corva::e2e::kOnboardingScript)}};
  if (chosen == "meter") return {{"settings", corva::e2e::page_script(corva::e2e::kAudioMeterScript)}};
  if (chosen == "hotkey_in_use") return {{"onboarding", corva::e2e::page_script(corva::e2e::kOnboardingInUseScript)}};
  if (chosen == "model-download") return {{"onboarding", corva::e2e::page_script(corva::e2e::kModelDownloadScript)}};
  if (chosen == "panels") {
    const std::string helpers(corva::e2e::kShotHelpers);
    return {{"onboarding", corva::e2e::page_script(helpers + std::string(corva::e2e::kPanelsScreensScript))}};
  }
  if (chosen == "screens") {
    const std::string helpers(corva::e2e::kShotHelpers);
    return {{"onboarding", corva::e2e::page_script(helpers + std::string(corva::e2e::kOnboardingScreensScript))},
            {"settings", corva::e2e::page_script(helpers + std::string(corva::e2e::kSettingsScreensScript))}};
  }
  return {{"settings", std::string(corva::e2e::kCheckScript)}};
}

// A shot's name becomes a file name: letters, digits and dashes only.
bool plain_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::islower(c) != 0 || std::isdigit(c) != 0 || c == '-';
  });
}

// Off the main thread, so that the pages and panels paint while it waits.
void take_shot(const PageJson& args, corva::platform::CommandReply reply) {
  const std::string name = args.value("name", "");
  const char* folder = std::getenv("CORVA_E2E_SHOTS");
  if (folder == nullptr || !plain_name(name))
    return reply(std::unexpected(std::string("no shot folder or a bad name")));
  const std::string state = args.value("state", "");
  const int delay_ms = std::clamp(args.value("delay_ms", 500), 0, 5000);
  std::thread([=, reply = std::move(reply)] {
    if (!state.empty()) corva::core::ui_callback::notify_ui_state(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    const std::string file = std::string(folder) + "/" + name + ".png";
    const char* shot_command = std::getenv("CORVA_E2E_SHOT_COMMAND");
    corva::util::ProcessRequest request = shot_command != nullptr
                                              ? corva::util::ProcessRequest(shot_command, {file})
                                              : corva::util::ProcessRequest("import", {"-window", "root", file});
    request.time_limit = std::chrono::seconds(30);
    auto taken = corva::util::system_process_runner().run(request);
    if (!taken || !taken->success())
      return reply(std::unexpected("the screenshot failed for " + name + (taken ? ": " + taken->stderr_text : "")));
    reply(PageJson(nullptr));
  }).detach();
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
  static const CheckingScripts scripts = checking_scripts();
  if (auto script = scripts.find(call.window_label);
      script != scripts.end() && g_started.insert(script->first).second) {
    if (auto window = g_shell->get_window(call.window_label)) (void)window->eval(script->second);
  }
  if (call.command == "e2e_shot") return take_shot(call.args, std::move(reply));
  if (call.command == "e2e_observe") {
    append_observation(call.window_label, call.args);
    if (call.window_label == corva::shell::TOOLTIP_LABEL && call.args.value("name", "") == "ready")
      g_tooltip_ready = true;
    return reply(PageJson(nullptr));
  }
  if (call.command == "e2e_arm_tooltip") {
    // Evaluated again until the page reports: the tooltip page may still be loading at first.
    auto tooltip = g_shell->get_window(corva::shell::TOOLTIP_LABEL);
    if (!g_tooltip_ready && tooltip && tooltip->eval(corva::e2e::page_script(corva::e2e::kTooltipScript)))
      ++g_tooltip_starts;
    return reply(PageJson{{"ready", g_tooltip_ready}, {"window", tooltip != nullptr}, {"started", g_tooltip_starts}});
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
  if (g_model_server != nullptr && call.command == "get_available_models")
    reply = g_model_server->rewriting_catalogue(std::move(reply));
  next(std::move(call), std::move(reply));
}

void use_scripted_dictation(corva::shell::ShellEnvironment& env) {
  // Lives as long as the process; its own folder holds the stand-in model and the tone.
  const std::string data_dir = std::getenv("CORVA_APP_DATA_DIR");
  static auto* harness = new corva::delivery::testing::CoordinatorHarness();
  ::setenv("CORVA_APP_DATA_DIR", data_dir.c_str(), 1);
  harness->script_segments({" hello from the hotkey"});
  // CORVA_E2E_MODEL_LOAD_FAILURE: every load of the model fails with that text, and the
  // coordinator's notifications go to the desktop's notification service.
  const char* load_failure = std::getenv("CORVA_E2E_MODEL_LOAD_FAILURE");
  if (load_failure != nullptr) {
    auto script = harness->speech->script();
    script.load_error = load_failure;
    harness->speech->set_script(script);
  }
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
  env.create_coordinator = [desktop_notifications = load_failure != nullptr](
                               corva::core::AppSettings settings, std::shared_ptr<corva::core::EventBus> bus) {
    auto environment = harness->environment_for_tests();
    if (desktop_notifications) {
      environment.notify = [](std::string_view title, std::string_view message) {
        return corva::core::notifications::notify(title, message);
      };
    }
    return corva::delivery::ApplicationCoordinator::create(std::move(settings), std::move(bus), std::move(environment));
  };
}

}  // namespace

int main(int /*argc*/, char** argv) {
  corva::app::AssemblyOptions options;
  options.command_filter = filter;
  options.with_shell = [](corva::platform::WebviewShell& shell) {
    g_shell = &shell;
    // The model files these checks place or download are stand-ins of the right size, not models:
    // the catalogue counts them without asking the engine's loader.
    auto services = std::make_shared<corva::commands::CommandServices>(corva::commands::CommandServices::system());
    services->model_file_problem = nullptr;
    shell.state().manage(std::move(services));
  };
  if (std::getenv("CORVA_E2E_SCRIPTED_DICTATION") != nullptr) options.adjust_environment = use_scripted_dictation;
  const char* check = std::getenv("CORVA_E2E_CHECK");
  if (check != nullptr && std::string_view(check) == "model-download") g_model_server = new corva::e2e::ModelServer();
  corva::app::end_process(corva::app::run_application(argv, std::move(options)));
}
