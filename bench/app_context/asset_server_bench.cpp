// Cost of one response from the embedded table (decompression, and for documents the policy with
// fresh nonces); the counters give the table's compressed and plain byte totals.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app_context/app_context.hpp"
#include "app_context/asset_server.hpp"

namespace {

using corva::app_context::app_context;
using corva::app_context::serve_embedded_asset;

void add_table_totals(benchmark::State& state) {
  double compressed = 0, plain = 0;
  for (const auto& asset : app_context().assets) {
    compressed += static_cast<double>(asset.compressed.size());
    plain += static_cast<double>(asset.plain_size);
  }
  state.counters["table_assets"] = static_cast<double>(app_context().assets.size());
  state.counters["table_compressed_bytes"] = compressed;
  state.counters["table_plain_bytes"] = plain;
}

void serve(benchmark::State& state, std::string_view path) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto response = serve_embedded_asset(path);
    bytes += response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  add_table_totals(state);
}

void BM_ServeSettingsDocument(benchmark::State& state) { serve(state, "/?tab=general"); }
void BM_ServeTooltipDocument(benchmark::State& state) { serve(state, "/tooltip.html"); }

// The largest module of the table.
void BM_ServeLargestScript(benchmark::State& state) {
  const auto assets = app_context().assets;
  const auto largest = std::max_element(assets.begin(), assets.end(),
                                        [](const auto& a, const auto& b) { return a.plain_size < b.plain_size; });
  serve(state, largest->path);
}

BENCHMARK(BM_ServeSettingsDocument);
BENCHMARK(BM_ServeTooltipDocument);
BENCHMARK(BM_ServeLargestScript);

}  // namespace
