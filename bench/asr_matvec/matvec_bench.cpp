// One-token products: a weight matrix times one activation vector.
//   DotRow:  one kernel set on one thread, weights small enough to stay in cache (the kernels' compute speed).
//   Linear:  the engine's `linear` on the pool, weights larger than the caches (what decoding one token streams).
// Counters: weight bytes read per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "asr/model/weight_type.hpp"
#include "asr/kernels/dot_kernels.hpp"
#include "asr/kernels/ops.hpp"

namespace {

using namespace corva::asr;

constexpr GgmlType kTypes[] = {GgmlType::F32,  GgmlType::F16,  GgmlType::Q4_0, GgmlType::Q4_1,
                               GgmlType::Q5_0, GgmlType::Q5_1, GgmlType::Q8_0};

std::vector<float> random_floats(std::int64_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = dist(rng);
  return v;
}

// Quantized from random values, so scales and minima are those of real rows.
std::vector<std::byte> stored_rows(GgmlType type, std::int64_t rows, std::int64_t cols) {
  const std::size_t bytes = row_bytes(type, cols);
  std::vector<std::byte> data(bytes * static_cast<std::size_t>(rows) + 1);
  const auto values = random_floats(cols, 5);
  for (std::int64_t r = 0; r < rows; ++r) quantize_row(type, values.data(), data.data() + 1 + r * bytes, cols);
  return data;
}

const KernelSet* kernel_set(int index) {
  switch (index) {
    case 0: return &portable_kernel_set();
    case 1: return avx2_kernel_set();
    default: return avx512_kernel_set();
  }
}

void report_bytes(benchmark::State& state, std::size_t bytes_per_iteration) {
  state.counters["GB/s"] =
      benchmark::Counter(static_cast<double>(bytes_per_iteration), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::kIs1000);
}

// Rows of one type that stay in cache, with an activation vector and its block sums.
// Args: kernel set (0 portable, 1 avx2, 2 avx512), type id, columns.
struct CachedRows {
  explicit CachedRows(const benchmark::State& state)
      : kernels(kernel_set(static_cast<int>(state.range(0)))),
        type(static_cast<GgmlType>(state.range(1))),
        cols(state.range(2)),
        rows(128 * 1280 / cols),
        stride(row_bytes(type, cols)),
        data(stored_rows(type, rows, cols)),
        x(random_floats(cols, 7)),
        sums(static_cast<std::size_t>(cols / kSumBlock)) {
    block_sums(x.data(), cols, sums.data());
  }
  const std::byte* row(std::int64_t r) const { return data.data() + 1 + r * static_cast<std::int64_t>(stride); }
  void finish(benchmark::State& state) const {
    state.SetLabel(std::string(kernels->name) + " " + std::string(type_info(type).name));
    report_bytes(state, stride * static_cast<std::size_t>(rows));
  }

  const KernelSet* kernels;
  GgmlType type;
  std::int64_t cols, rows;
  std::size_t stride;
  std::vector<std::byte> data;
  std::vector<float> x, sums;
};

void DotRow(benchmark::State& state) {
  const CachedRows c(state);
  if (!c.kernels) {
    state.SkipWithError("kernel set not available");
    return;
  }
  const corva::asr::DotRow dot = weight_kernels(c.type, c.kernels->isa).dot;
  for (auto _ : state) {
    float total = 0.0f;
    for (std::int64_t r = 0; r < c.rows; ++r) total += dot(c.row(r), c.x.data(), c.sums.data(), c.cols);
    benchmark::DoNotOptimize(total);
  }
  c.finish(state);
}

// The same rows through dot_rows.
void DotRows(benchmark::State& state) {
  const CachedRows c(state);
  if (!c.kernels) {
    state.SkipWithError("kernel set not available");
    return;
  }
  std::vector<float> out(static_cast<std::size_t>(c.rows));
  const corva::asr::DotRows dots = weight_kernels(c.type, c.kernels->isa).dots;
  for (auto _ : state) {
    dots(c.row(0), c.stride, c.rows, c.x.data(), c.sums.data(), c.cols, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  c.finish(state);
}

// Args: threads, type id, rows, columns.
void Linear(benchmark::State& state) {
  ThreadPool pool(static_cast<int>(state.range(0)));
  const auto type = static_cast<GgmlType>(state.range(1));
  const std::int64_t rows = state.range(2), cols = state.range(3);
  const auto data = stored_rows(type, rows, cols);
  const Weight w{type, rows, cols, data.data() + 1, row_bytes(type, cols)};
  const auto x = random_floats(cols, 7);
  const std::vector<float> bias;
  std::vector<float> y(static_cast<std::size_t>(rows));
  Scratch scratch;
  for (auto _ : state) {
    linear(w, x.data(), 1, bias, y.data(), false, scratch, pool);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetLabel(std::string(best_kernel_set().name) + " " + std::string(type_info(type).name));
  report_bytes(state, w.row_stride * static_cast<std::size_t>(rows));
}

void dot_row_args(benchmark::internal::Benchmark* b) {
  for (int set = 0; set < 3; ++set) {
    for (GgmlType t : kTypes) {
      for (std::int64_t cols : {384, 1280, 5120}) b->Args({set, static_cast<std::int64_t>(t), cols});
    }
  }
}

void linear_args(benchmark::internal::Benchmark* b) {
  for (int threads : {2, 8}) {
    for (GgmlType t : kTypes) {
      b->Args({threads, static_cast<std::int64_t>(t), 40960, 1280});  // 30 to 210 MB of weights: past the caches
    }
  }
}

BENCHMARK(DotRow)->Apply(dot_row_args);
BENCHMARK(DotRows)->Apply(dot_row_args);
BENCHMARK(Linear)->Apply(linear_args)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
