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

#include "asr/kernels/cpu_features.hpp"

namespace corva::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr int kSgemmRuns = 5;
constexpr int kSgemmM = 3072, kSgemmN = 3072, kSgemmK = 1536;
constexpr int kReadRuns = 5;
constexpr std::size_t kReadBytes = std::size_t{1} << 30;
constexpr std::size_t kHalfBytes = 2;

std::uint64_t sum_words(const std::uint64_t* p, std::int64_t n) {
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
  if (is_avx512_kernel(sgemm_kernel_name()) == cpu_avx512 || std::getenv(kRerunMark) != nullptr) return;
  if (cpu_avx512) {
    ::setenv("OPENBLAS_CORETYPE", "SkylakeX", 1);
  } else {
    ::unsetenv("OPENBLAS_CORETYPE");
  }
  ::setenv(kRerunMark, "1", 1);
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv);
  std::perror("re-running with a fitting OpenBLAS kernel");
}

double sgemm_peak_gflops(int threads) {
  openblas_set_num_threads(threads);
  std::vector<float> a(static_cast<std::size_t>(kSgemmM) * kSgemmK, 0.5f);
  std::vector<float> b(static_cast<std::size_t>(kSgemmK) * kSgemmN, 0.25f);
  std::vector<float> c(static_cast<std::size_t>(kSgemmM) * kSgemmN);
  const double flops = 2.0 * kSgemmM * kSgemmN * kSgemmK;
  double best = 0.0;
  for (int r = 0; r < kSgemmRuns + 1; ++r) {
    const auto start = Clock::now();
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, kSgemmM, kSgemmN, kSgemmK, 1.0f, a.data(), kSgemmK, b.data(),
                kSgemmK, 0.0f, c.data(), kSgemmN);
    const double gflops = flops / seconds_since(start) / 1e9;
    if (r > 0) best = std::max(best, gflops);  // the first run starts OpenBLAS's threads
  }
  return best;
}

const char* sgemm_kernel_name() { return openblas_get_corename(); }

double read_bandwidth_gbps(asr::ThreadPool& pool) {
  const auto n_words = static_cast<std::int64_t>(kReadBytes / sizeof(std::uint64_t));
  std::vector<std::uint64_t> buffer(static_cast<std::size_t>(n_words));
  for (std::int64_t i = 0; i < n_words; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::uint64_t>(i);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(pool.size()));
  double best = 0.0;
  for (int r = 0; r < kReadRuns; ++r) {
    const auto start = Clock::now();
    pool.parallel_for(n_words, [&](std::int64_t begin, std::int64_t end) {
      sums[static_cast<std::size_t>(begin * pool.size() / n_words)] += sum_words(buffer.data() + begin, end - begin);
    });
    best = std::max(best, static_cast<double>(kReadBytes) / seconds_since(start) / 1e9);
  }
  std::uint64_t all = 0;
  for (auto s : sums) all += s;
  asm volatile("" : : "r"(all));  // the sums are used
  return best;
}

double encoder_flops(const asr::Hparams& hp, int n_ctx) {
  const double t = n_ctx, d = hp.n_audio_state, m = hp.n_mels;
  const double blocks = hp.n_audio_layer * (24.0 * t * d * d + 4.0 * t * t * d);
  const double cross = 4.0 * hp.n_text_layer * t * d * d;
  return 12.0 * t * m * d + 6.0 * t * d * d + blocks + cross;
}

double decoder_step_bytes(const asr::WhisperModel& model, int n_ctx, int n_past) {
  double bytes = weight_bytes(model.token_embedding);
  for (const auto& layer : model.decoder_layers) {
    bytes += attention_bytes(layer.attn) + attention_bytes(layer.cross_attn);
    bytes += weight_bytes(layer.mlp.fc1) + weight_bytes(layer.mlp.fc2);
  }
  const double d = model.hparams.n_text_state;
  const double layers = model.hparams.n_text_layer;
  bytes += 2.0 * layers * n_ctx * d * kHalfBytes;         // cross keys and values
  bytes += 2.0 * layers * (n_past + 1) * d * kHalfBytes;  // self keys and values
  return bytes;
}

}  // namespace corva::bench
