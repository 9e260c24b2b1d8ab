// Inserting 10,000 history rows (each followed by the retention cleanup, as in the application)
// and listing them page by page and all at once.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "delivery/history_manager.hpp"

namespace {

using corva::delivery::HistoryManager;
using corva::delivery::KeepDays;
using corva::delivery::RetentionPolicy;

constexpr int kRows = 10'000;

// Only builds the path and clears the folder; nothing is created here. The process id and the name
// keep concurrent runs and the two benchmarks in separate folders, so neither lists or deletes the
// other's rows.
std::filesystem::path fresh_database(const char* name) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("corva-history-bench-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  return folder / "history.db";
}

// A failed insert aborts the program, because the item rates below assume that all the rows were
// written.
void insert_rows(HistoryManager& store, int rows) {
  for (int i = 0; i < rows; ++i) {
    auto id = store.add_record_with_context("this is dictation number " + std::to_string(i) + " of the benchmark run",
                                            "/audio/recording.opus", 4200, "en", "Editor", "TextEdit", std::nullopt);
    if (!id) std::abort();
  }
}

void BM_Insert10000Rows(benchmark::State& state) {
  for (auto _ : state) {
    // Emptying the folder and opening the store stay outside the measurement; the clock runs again
    // just before the first insert.
    state.PauseTiming();
    const auto path = fresh_database("insert");
    auto store = HistoryManager::create(path);
    if (!store) std::abort();
    store->set_retention_policy(RetentionPolicy{KeepDays{30}, true});
    state.ResumeTiming();
    insert_rows(*store, kRows);
    state.PauseTiming();
    std::filesystem::remove_all(path.parent_path());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
// One iteration is already 10,000 inserts, so the count is fixed rather than left to the library
// to choose.
BENCHMARK(BM_Insert10000Rows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_List10000Rows(benchmark::State& state) {
  const auto path = fresh_database("list");
  auto store = HistoryManager::create(path);
  if (!store) std::abort();
  insert_rows(*store, kRows);
  const auto page = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    std::size_t listed = 0;
    // Offsets step by the page size: a page of 50 makes 200 calls, at offsets 0 to 9,950, and a
    // page of kRows makes a single call at offset 0.
    for (std::uint64_t offset = 0; offset < kRows; offset += page) {
      auto records = store->get_recent(page, offset);
      if (!records) std::abort();
      listed += records->size();
    }
    // Keeps the compiler from treating the count as unused.
    benchmark::DoNotOptimize(listed);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_List10000Rows)->Arg(50)->Arg(kRows)->Unit(benchmark::kMillisecond);

}  // namespace
