// The packed sgemm against OpenBLAS on the encoder's product shapes, at 2 and 8 threads.
// Run one family at a time (--benchmark_filter) so the two libraries' idle threads do not compete.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <random>
#include <vector>

#include "asr/kernels/gemm/attention.hpp"
#include "asr/kernels/gemm/gemm.hpp"
#include "asr/kernels/gemm/int_gemm.hpp"
#include "asr/kernels/gemm/pool_runner.hpp"

namespace {

using namespace corva::asr;
using namespace corva::asr::gemm;

// The engine's pool with its runner, as the engine uses them.
struct Runner {
  explicit Runner(int threads) : pool(threads), runner(pool) {}
  corva::asr::ThreadPool pool;
  PoolRunner runner;
};

std::vector<float> random_floats(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// Weight rows in a stored format: random bytes with small valid scales for the block formats.
struct StoredRows {
  std::vector<std::byte> data;
  std::size_t row_bytes = 0;
};

StoredRows stored_rows(GgmlType f, std::int64_t rows, std::int64_t k) {
  StoredRows r{{}, static_cast<std::size_t>(k / type_info(f).block_elems * type_info(f).block_bytes)};
  r.data.resize(r.row_bytes * static_cast<std::size_t>(rows));
  std::mt19937 rng(3);
  for (auto& b : r.data) b = static_cast<std::byte>(rng() & 0x3b);  // keeps f16 values and scales finite and small
  return r;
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
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * static_cast<double>(o.m * o.n * o.k), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::kIs1000);
}

// Our sgemm of A with `b`, on the benchmark's thread count.
void time_own_sgemm(benchmark::State& state, Operands& o, const MatrixB& b) {
  Runner threads(static_cast<int>(state.range(3)));
  PackedB packed;
  for (auto _ : state) {
    sgemm(o.m, o.n, o.k, o.a.data(), o.k, b, o.c.data(), o.n, Epilogue{}, threads.runner, packed);
    benchmark::DoNotOptimize(o.c.data());
  }
  report(state, o);
}

// B as [N][K] rows, as the weights are stored.
void BM_own_f32(benchmark::State& state) {
  Operands o = operands(state);
  time_own_sgemm(state, o, MatrixB::transposed(o.b.data(), o.k));
}

template <GgmlType F>
void BM_own_weights(benchmark::State& state) {
  Operands o = operands(state);
  const StoredRows rows = stored_rows(F, o.n, o.k);
  time_own_sgemm(state, o, MatrixB::weight_rows(F, rows.data.data(), rows.row_bytes));
}

// The integer product of the quantized types, with the activations' quantization it needs each time.
template <GgmlType F>
void BM_own_int(benchmark::State& state) {
  Operands o = operands(state);
  const StoredRows rows = stored_rows(F, o.n, o.k);
  Runner threads(static_cast<int>(state.range(3)));
  const std::int64_t blocks = o.k / 32;
  Q8Buffer q8;
  q8.reserve(o.m, blocks);
  IntPackedB packed;
  IntProduct p;
  p.m = o.m;
  p.type = F;
  p.w = rows.data.data();
  p.stride = rows.row_bytes;
  p.n = o.n;
  p.c = o.c.data();
  p.ldc = o.n;
  const QuantizeQ8 quantize = best_kernel_set().quantize_q8;
  for (auto _ : state) {
    threads.pool.parallel_for(o.m, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) {
        quantize(o.a.data() + i * o.k, blocks, q8.q(i), q8.d(i), q8.sum(i), q8.scaled_sum(i));
      }
    });
    p.a = q8.view();
    int_gemm(p, threads.runner, packed);
    benchmark::DoNotOptimize(o.c.data());
  }
  report(state, o);
}

void BM_openblas_f32(benchmark::State& state) {
  Operands o = operands(state);
  openblas_set_num_threads(static_cast<int>(state.range(3)));
  for (auto _ : state) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(o.m), static_cast<int>(o.n),
                static_cast<int>(o.k), 1.0f, o.a.data(), static_cast<int>(o.k), o.b.data(), static_cast<int>(o.k), 0.0f,
                o.c.data(), static_cast<int>(o.n));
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

// Self-attention of one encoder layer: 1500 frames, `heads` heads of 64.
struct AttentionOperands {
  AttentionShape shape;
  std::vector<float> q, k, v, out;
};

AttentionOperands attention_operands(const benchmark::State& state) {
  const auto heads = static_cast<int>(state.range(0));
  AttentionOperands o{{1500, 1500, heads, 64, 64 * heads, 0.125f}, {}, {}, {}, {}};
  const auto size = static_cast<std::size_t>(1500 * o.shape.ld);
  o.q = random_floats(size, 1);
  o.k = random_floats(size, 2);
  o.v = random_floats(size, 3);
  o.out.resize(size);
  return o;
}

void report_attention(benchmark::State& state, const AttentionOperands& o) {
  state.counters["GFLOP/s"] = benchmark::Counter(
      4.0 * 1500.0 * 1500.0 * o.shape.ld, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::kIs1000);
}

void BM_own_attention(benchmark::State& state) {
  AttentionOperands o = attention_operands(state);
  Runner threads(static_cast<int>(state.range(1)));
  AttentionScratch scratch;
  for (auto _ : state) {
    multi_head_attention(o.shape, o.q.data(), o.k.data(), o.v.data(), o.out.data(), scratch, threads.runner);
    benchmark::DoNotOptimize(o.out.data());
  }
  report_attention(state, o);
}

// Whole score matrices per head with OpenBLAS, the softmax rows spread over the pool.
void BM_openblas_attention(benchmark::State& state) {
  AttentionOperands o = attention_operands(state);
  Runner threads(static_cast<int>(state.range(1)));
  openblas_set_num_threads(static_cast<int>(state.range(1)));
  const AttentionShape& s = o.shape;
  const auto n = static_cast<int>(s.n_query), ld = static_cast<int>(s.ld);
  std::vector<float> scores(static_cast<std::size_t>(n) * n);
  for (auto _ : state) {
    for (int h = 0; h < s.n_head; ++h) {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, n, n, 64, s.scale, o.q.data() + h * 64, ld,
                  o.k.data() + h * 64, ld, 0.0f, scores.data(), n);
      threads.pool.parallel_for(n, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) best_kernel_set().softmax(scores.data() + i * n, n);
      });
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, 64, n, 1.0f, scores.data(), n, o.v.data() + h * 64, ld,
                  0.0f, o.out.data() + h * 64, ld);
    }
    benchmark::DoNotOptimize(o.out.data());
  }
  report_attention(state, o);
}

void attention_shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"heads", "threads"});
  for (int threads : {2, 8}) {
    for (int heads : {6, 12, 20}) b->Args({heads, threads});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_own_attention)->Apply(attention_shapes);
BENCHMARK(BM_openblas_attention)->Apply(attention_shapes);

BENCHMARK(BM_own_f32)->Apply(shapes);
BENCHMARK(BM_own_weights<GgmlType::F16>)->Apply(shapes);
BENCHMARK(BM_own_weights<GgmlType::Q5_0>)->Apply(shapes);
BENCHMARK(BM_own_int<GgmlType::Q5_0>)->Apply(shapes);
BENCHMARK(BM_own_int<GgmlType::Q5_1>)->Apply(shapes);
BENCHMARK(BM_openblas_f32)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
