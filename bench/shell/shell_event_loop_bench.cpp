// Idle cost of the coordinator's event-loop thread: passes (wake-ups) per second and CPU time per
// minute of idling, with the real 10 ms pauses and the coordinator's 10 ms wait for an event.

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "delivery/coordinator_harness.hpp"
#include "shell/app_handle.hpp"
#include "shell/event_loop.hpp"

namespace {

using namespace std::chrono;

// Counts the loop's pauses and then really sleeps, so the loop keeps its normal pace while being
// measured. The counter is atomic because the loop's thread raises it while the benchmark's thread
// reads it.
class CountingSleeper final : public corva::util::Sleeper {
 public:
  void sleep_for(nanoseconds duration) override {
    passes.fetch_add(1);
    corva::util::thread_sleeper().sleep_for(duration);
  }
  std::atomic<long> passes{0};
};

// User and system time of the whole process, all threads together. The benchmark's own thread
// sleeps during the measurement, so it adds little to the loop's share.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_EventLoopIdle(benchmark::State& state) {
  corva::delivery::testing::CoordinatorHarness harness;
  harness.with_audio = false;
  corva::util::log::set_max_level(corva::util::log::Level::Info);
  auto created =
      corva::delivery::ApplicationCoordinator::create(harness.settings, harness.bus, harness.environment_for_tests());
  auto coordinator = std::make_shared<corva::shell::CoordinatorLock>(std::move(*created));
  CountingSleeper sleeper;
  std::thread loop([&] { corva::shell::coordinator_event_loop(coordinator, sleeper); });
  double wakeups_per_second = 0;
  double cpu_ms_per_minute = 0;
  for (auto _ : state) {
    // Both counters are read before and after the sleep and only the differences are used, which
    // leaves out the harness set-up.
    const long passes_before = sleeper.passes.load();
    const double cpu_before = process_cpu_seconds();
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(seconds(2));
    const double elapsed = duration<double>(steady_clock::now() - start).count();
    wakeups_per_second = 2.0 * (sleeper.passes.load() - passes_before) / elapsed;  // the pause and the event wait
    // Scales the CPU seconds to milliseconds per minute by the measured time: 0.01 s used over 2 s
    // gives 300 ms per minute.
    cpu_ms_per_minute = (process_cpu_seconds() - cpu_before) * 1000.0 * 60.0 / elapsed;
  }
  state.counters["wakeups_per_s"] = wakeups_per_second;
  state.counters["cpu_ms_per_min"] = cpu_ms_per_minute;
  // The order matters: the shutdown request lets the loop return, the join waits for it, and only
  // then is the request cleared. Clearing it earlier could leave the loop running and the join
  // waiting.
  corva::shell::begin_shutdown();
  loop.join();
  corva::shell::reset_shutdown_for_tests();
  // The loop's thread has ended, so the coordinator can be moved out of its lock and back into the
  // harness.
  auto locked = coordinator->lock();
  harness.coordinator = std::move(**locked);
}
BENCHMARK(BM_EventLoopIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
