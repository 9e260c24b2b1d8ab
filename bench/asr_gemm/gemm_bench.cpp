// The packed sgemm against OpenBLAS on the encoder's product shapes, at 2 and 8 threads.
// Run one family at a time (--benchmark_filter) so the two libraries' idle threads do not compete.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <random>
#include <vector>

#include "asr/gemm/gemm.hpp"

namespace {

using namespace corva::asr::gemm;

// An OpenMP team as the products' parallel loop.
class OmpRunner final : public TaskRunner {
 public:
  explicit OmpRunner(int threads) : threads_(threads) {}
  int threads() const override { return threads_; }
  void run_erased(int n_tasks, void* ctx, Call call) override {
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads_)
    for (int t = 0; t < n_tasks; ++t) call(ctx, t);
  }

 private:
  int threads_;
};

std::vector<float> random_floats(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// Weight rows in a stored format: random bytes with small valid scales for the block formats.
std::vector<std::byte> stored_rows(WeightFormat f, std::int64_t rows, std::int64_t k) {
  const std::size_t row_bytes = static_cast<std::size_t>(k / block_elems(f) * block_bytes(f));
  std::vector<std::byte> data(row_bytes * static_cast<std::size_t>(rows));
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<std::byte>(rng() & 0x3b);  // keeps f16 values and scales finite and small
  return data;
}

struct Operands {
  std::int64_t m, n, k;
  std::vector<float> a, b, c;
};

Operands operands(const benchmark::State& state) {
  Operands o{state.range(0), state.range(1), state.range(2), {}, {}, {}};
  o.a = random_floats(static_cast<std::size_t>(o.m * o.k), 1);
  o.b = random_floats(static_cast<std::size_t>(o.n * o.k), 2);
  o.c.resize(static_cast<std::size_t>(o.m * o.n));
  return o;
}

void report(benchmark::State& state, const Operands& o) {
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * static_cast<double>(o.m * o.n * o.k),
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::kIs1000);
}

// B as [N][K] rows, as the weights are stored.
void BM_own_f32(benchmark::State& state) {
  Operands o = operands(state);
  OmpRunner runner(static_cast<int>(state.range(3)));
  PackedB packed;
  for (auto _ : state) {
    sgemm(o.m, o.n, o.k, o.a.data(), o.k, MatrixB::transposed(o.b.data(), o.k), o.c.data(), o.n, Epilogue{}, runner,
          packed);
    benchmark::DoNotOptimize(o.c.data());
  }
  report(state, o);
}

template <WeightFormat F>
void BM_own_weights(benchmark::State& state) {
  Operands o = operands(state);
  const auto rows = stored_rows(F, o.n, o.k);
  const auto row_bytes = static_cast<std::size_t>(o.k / block_elems(F) * block_bytes(F));
  OmpRunner runner(static_cast<int>(state.range(3)));
  PackedB packed;
  for (auto _ : state) {
    sgemm(o.m, o.n, o.k, o.a.data(), o.k, MatrixB::weight_rows(F, rows.data(), row_bytes), o.c.data(), o.n,
          Epilogue{}, runner, packed);
    benchmark::DoNotOptimize(o.c.data());
  }
  report(state, o);
}

void BM_openblas_f32(benchmark::State& state) {
  Operands o = operands(state);
  openblas_set_num_threads(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(o.m), static_cast<int>(o.n),
                static_cast<int>(o.k), 1.0f, o.a.data(), static_cast<int>(o.k), o.b.data(), static_cast<int>(o.k),
                0.0f, o.c.data(), static_cast<int>(o.n));
    benchmark::DoNotOptimize(o.c.data());
  }
  report(state, o);
}

// M (audio frames), N (outputs), K (inputs), threads: the MLP products of tiny, small and large, and the
// attention score product of one head.
void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"M", "N", "K", "threads"});
  for (int threads : {2, 8}) {
    b->Args({1500, 1536, 384, threads});
    b->Args({1500, 3072, 768, threads});
    b->Args({1500, 5120, 1280, threads});
    b->Args({1500, 1500, 64, threads});
    b->Args({1500, 64, 1500, threads});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_own_f32)->Apply(shapes);
BENCHMARK(BM_own_weights<WeightFormat::F16>)->Apply(shapes);
BENCHMARK(BM_own_weights<WeightFormat::Q5_0>)->Apply(shapes);
BENCHMARK(BM_openblas_f32)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
