// A 200 MB model body streamed from a loopback HTTPS server through one download attempt:
// throughput, and the growth of the process's peak resident memory (which stays flat: the body
// goes to the file chunk by chunk).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "commands/model_download.hpp"
#include "platform/sim/sim_webview_shell.hpp"
#include "support/https_test_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace corva;

constexpr std::size_t kBodyBytes = 200u * 1000u * 1000u;

// VmHWM (peak resident set) in KiB.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void BM_DownloadModelBody(benchmark::State& state) {
  testing::HttpsTestServer server;
  const std::string piece(64 * 1024, 'w');
  server.routes().Get("/model.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kBodyBytes, "application/octet-stream",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               const std::size_t n = std::min({length, piece.size(), kBodyBytes - offset});
                               sink.write(piece.data(), n);
                               return true;
                             });
  });
  testing::TempDir folder;
  util::ManualClock clock;
  commands::content_commands::DownloadEnvironment env;
  env.http.ca_file = server.ca_file();
  env.sleeper = std::make_shared<util::FakeSleeper>(clock);  // the 10 ms pauses per MiB are not timed
  platform::sim::SimWebviewShell shell;
  shell.fail_emit_of("model-download-progress", "not recorded");

  const long before = peak_resident_kib();
  for (auto _ : state) {
    auto done = commands::content_commands::download_file_with_progress(shell, env, "Other", server.url("/model.bin"),
                                                                        folder.path() / "model.bin");
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_resident_kib() - before) / 1024.0;
}
BENCHMARK(BM_DownloadModelBody)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
