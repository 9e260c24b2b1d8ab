// Latency of one UI state through the shell's callback on a worker thread: panel requests queued
// for the main thread and the page events sent, as on the dictation path.

#include <benchmark/benchmark.h>

#include "platform/sim/sim_webview_shell.hpp"
#include "shell/app_handle.hpp"
#include "shell/feedback.hpp"
#include "util/log.hpp"

namespace {

struct Shell {
  Shell() {
    corva::util::log::set_max_level(corva::util::log::Level::Info);
    for (const char* label : {"overlay", "tooltip"}) {
      corva::platform::WindowConfig config;
      config.label = label;
      (void)sim->create_window(config);
    }
    corva::shell::APP_HANDLE().store(sim);
  }
  ~Shell() { corva::shell::APP_HANDLE().reset_for_tests(); }
  std::shared_ptr<corva::platform::sim::SimWebviewShell> sim =
      std::make_shared<corva::platform::sim::SimWebviewShell>();
};

// On the main thread every panel request runs at once, so this is the whole handling of one state.
void BM_UiStateHandling(benchmark::State& state) {
  Shell shell;
  corva::shell::FeedbackTiming timing{
      std::shared_ptr<const corva::util::Clock>(&corva::util::system_clock(), [](const corva::util::Clock*) {}),
      [](std::chrono::milliseconds, std::function<void()>) {}};
  auto feedback = std::make_shared<corva::shell::UiStateFeedback>(shell.sim, timing);
  const char* states[] = {"recording", "processing", "copied", "idle"};
  std::size_t i = 0;
  for (auto _ : state) {
    feedback->on_state(states[i++ % 4]);
    if (i % 64 == 0) {
      state.PauseTiming();
      shell.sim->clear_events();
      shell.sim->clear_operations();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_UiStateHandling)->Unit(benchmark::kMicrosecond);

}  // namespace
