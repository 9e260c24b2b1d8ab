/*
 * Finds two ceilings of the machine, float matrix products and memory reads, by timing repeated
 * passes and keeping the fastest. From the model's dimensions and weight strides it also counts
 * the operations of an encoder window and the bytes of a decoder step, which a caller can set
 * against those ceilings. The kernel check belongs before any other work, because it may replace
 * the whole process and lose what was done so far.
 */
#include "machine_limits.hpp"

#include <cblas.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <immintrin.h>

#include "asr/kernels/cpu_features.hpp"
#include "asr/kernels/prefetch.hpp"

namespace corva::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Timed runs; the loop makes one more, which is left out of the result.
constexpr int kSgemmRuns = 5;
constexpr int kSgemmM = 3072, kSgemmN = 3072, kSgemmK = 1536;
constexpr int kReadRuns = 5;
constexpr std::size_t kHalfBytes = 2;

std::uint64_t sum_words(const std::uint64_t* p, std::int64_t n) {
  // Four separate sums keep each addition from waiting on the one before it. Overflow only wraps,
  // as the values are unsigned.
  std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += p[i];
    s1 += p[i + 1];
    s2 += p[i + 2];
    s3 += p[i + 3];
  }
  for (; i < n; ++i) s0 += p[i];
  return s0 + s1 + s2 + s3;
}

// The same with 256-bit loads and the engine's read-ahead, as the decoder's kernels read their rows.
__attribute__((target("avx2"))) std::uint64_t sum_words_avx2(const std::uint64_t* p, std::int64_t n) {
  __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // One pass covers 16 words, 128 bytes, so it takes two calls, one for each 64-byte cache line.
    asr::stream_ahead(p + i);
    asr::stream_ahead(p + i + 8);
    s0 = _mm256_add_epi64(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    s1 = _mm256_add_epi64(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 4)));
    s2 = _mm256_add_epi64(s2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 8)));
    s3 = _mm256_add_epi64(s3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 12)));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                     _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3)));
  // The up to 15 words left over go through the scalar loop.
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sum_words(p + i, n - i);
}

// row_stride is in bytes, so this holds for block types as well as floats.
double weight_bytes(const asr::Weight& w) { return static_cast<double>(w.rows) * static_cast<double>(w.row_stride); }

double attention_bytes(const asr::Attention& a) {
  return weight_bytes(a.query) + weight_bytes(a.key) + weight_bytes(a.value) + weight_bytes(a.out);
}

// OpenBLAS's kernels with 512-bit vectors, by the names openblas_get_corename gives.
bool is_avx512_kernel(std::string_view name) {
  return name == "SkylakeX" || name == "Cooperlake" || name == "SapphireRapids";
}

// Set in the environment of the re-run, so a kernel that still does not fit is measured, not re-run again.
constexpr const char* kRerunMark = "CORVA_BENCH_SGEMM_KERNEL_RERUN";

}  // namespace

void run_with_fitting_sgemm_kernel(char** argv) {
  const bool cpu_avx512 = asr::cpu_features().avx512;
  // The mark ends the cycle: without it, a re-run that loads the same unfitting kernel would start
  // itself forever.
  if (is_avx512_kernel(sgemm_kernel_name()) == cpu_avx512 || std::getenv(kRerunMark) != nullptr) return;
  if (cpu_avx512) {
    ::setenv("OPENBLAS_CORETYPE", "SkylakeX", 1);
  } else {
    ::unsetenv("OPENBLAS_CORETYPE");
  }
  ::setenv(kRerunMark, "1", 1);
  // execv discards unwritten stdio buffers along with the old process image.
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv);
  // Reached only when execv fails; the caller then carries on with the kernel already loaded.
  std::perror("re-running with a fitting OpenBLAS kernel");
}

double sgemm_peak_gflops(int threads) {
  openblas_set_num_threads(threads);
  std::vector<float> a(static_cast<std::size_t>(kSgemmM) * kSgemmK, 0.5f);
  std::vector<float> b(static_cast<std::size_t>(kSgemmK) * kSgemmN, 0.25f);
  std::vector<float> c(static_cast<std::size_t>(kSgemmM) * kSgemmN);
  // About 29.0e9 operations, so a run of 0.1 s gives 290 GFLOP/s. The leading 2.0 makes the whole
  // product a double; in int it would overflow.
  const double flops = 2.0 * kSgemmM * kSgemmN * kSgemmK;
  double best = 0.0;
  for (int r = 0; r < kSgemmRuns + 1; ++r) {
    const auto start = Clock::now();
    // b holds N rows of K values and is passed as transposed, hence its leading dimension K. With
    // beta 0 each run overwrites c.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, kSgemmM, kSgemmN, kSgemmK, 1.0f, a.data(), kSgemmK, b.data(),
                kSgemmK, 0.0f, c.data(), kSgemmN);
    const double gflops = flops / seconds_since(start) / 1e9;
    if (r > 0) best = std::max(best, gflops);  // the first run starts OpenBLAS's threads
  }
  return best;
}

const char* sgemm_kernel_name() { return openblas_get_corename(); }

double read_bandwidth_gbps(asr::ThreadPool& pool, double bytes) {
  const auto n_words = static_cast<std::int64_t>(bytes / sizeof(std::uint64_t));
  std::vector<std::uint64_t> buffer(static_cast<std::size_t>(n_words));
  for (std::int64_t i = 0; i < n_words; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
  // The AVX2 form may only be called where the CPU has it, as its instructions would fault
  // elsewhere.
  const auto sum = asr::cpu_features().avx2 ? sum_words_avx2 : sum_words;
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(pool.size()));
  double best = 0.0;
  for (int r = 0; r < kReadRuns + 1; ++r) {
    const auto start = Clock::now();
    pool.parallel_for(n_words, [&](std::int64_t begin, std::int64_t end) {
      // The slot follows from where the range starts: with 1000 words and 4 threads, begin 500
      // gives slot 2. As begin is below n_words, the slot stays below pool.size().
      sums[static_cast<std::size_t>(begin * pool.size() / n_words)] += sum(buffer.data() + begin, end - begin);
    });
    const double gbps = static_cast<double>(n_words) * sizeof(std::uint64_t) / seconds_since(start) / 1e9;
    if (r > 0) best = std::max(best, gbps);  // the first pass brings the buffer into the caches it fits
  }
  std::uint64_t all = 0;
  for (auto s : sums) all += s;
  asm volatile("" : : "r"(all));  // the sums are used
  return best;
}

double encoder_flops(const asr::Hparams& hp, int n_ctx) {
  const double t = n_ctx, d = hp.n_audio_state, m = hp.n_mels;
  // Per block, the four attention projections take 8td² and the MLP, d to 4d and back, 16td²; the
  // scores and the weighted sum of values take 2t²d each.
  const double blocks = hp.n_audio_layer * (24.0 * t * d * d + 4.0 * t * t * d);
  // Two projections, keys and values, for each decoder layer.
  const double cross = 4.0 * hp.n_text_layer * t * d * d;
  // The first two terms are the convolutions of width 3: the first runs over 2t mel frames, the
  // second halves them to t.
  return 12.0 * t * m * d + 6.0 * t * d * d + blocks + cross;
}

double decoder_step_bytes(const asr::WhisperModel& model, int n_ctx, int n_past) {
  // The embedding matrix is counted once, in full, for the logits.
  double bytes = weight_bytes(model.token_embedding);
  for (const auto& layer : model.decoder_layers) {
    // The cross keys and values come from the encoder, so their weights are not read per step.
    bytes += attention_bytes(layer.attn) + weight_bytes(layer.cross_attn.query) + weight_bytes(layer.cross_attn.out);
    bytes += weight_bytes(layer.mlp.fc1) + weight_bytes(layer.mlp.fc2);
  }
  const double d = model.hparams.n_text_state;
  const double layers = model.hparams.n_text_layer;
  // For example, 4 layers, 1500 positions and d = 384 give 9,216,000 bytes at two bytes a value.
  bytes += 2.0 * layers * n_ctx * d * kHalfBytes;         // cross keys and values
  bytes += 2.0 * layers * (n_past + 1) * d * kHalfBytes;  // self keys and values
  return bytes;
}

}  // namespace corva::bench
