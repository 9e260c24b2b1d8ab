// Times the engine on one model file: model load, the encoder on one 30 s window, and one-token
// decoding, each the median of several runs; then the peak resident memory of one decoder. Then the
// machine's limits on the same threads: the encoder's best GFLOP/s against OpenBLAS's best sgemm peak,
// measured in turns with it, and a decoded token against the time its bytes take at the read bandwidth
// measured in turns with it, each beside its target, and a step of five decoders together (a best_of = 5
// fallback attempt, in the same turns) against the one-decoder step. For block-type weights the encoder
// also runs with the weights decoded to floats, in turns with the integer products, and the two times are
// set side by side.
// OpenBLAS may pick its Haswell kernel on AVX-512 CPUs it does not know, which halves the peak: the
// program then runs itself again with OPENBLAS_CORETYPE=SkylakeX (and without an AVX-512 kernel named
// in OPENBLAS_CORETYPE on a CPU without AVX-512); the kernel's name is printed.
// BUSY threads spinning beside it stand for other load on the machine.
//   corva_bench_asr MODEL.bin THREADS [RUNS] [BUSY]

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "asr/decode/decoder.hpp"
#include "asr/encode/encoder.hpp"
#include "asr/encode/mel.hpp"
#include "asr/kernels/cpu_features.hpp"
#include "asr/kernels/kernel_set.hpp"
#include "asr/model/model.hpp"
#include "machine_limits.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Threads that keep CPUs busy until the object ends.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyThreads() {
    stop_.store(true);
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

constexpr double kEncoderPeakTarget = 0.85;     // share of the sgemm peak
constexpr double kIntegerEncoderTarget = 0.75;  // integer products' encoder time over the float form's (AVX2)
constexpr double kDecodeBoundTarget = 1.5;      // times the bandwidth bound
constexpr double kBestOfTarget = 1.6;           // five decoders' step over one decoder's
constexpr int kBestOf = 5;                      // decoders of a sampled fallback attempt
constexpr int kStepsPerTurn = 20;               // decoder steps of each kind timed per turn
constexpr int kWarmSteps = 5;                   // untimed steps before the first turn's
constexpr double kMemoryReadBytes = 1 << 30;    // far larger than the caches
constexpr auto kOpenBlasSettle = std::chrono::milliseconds(300);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corva::asr;
  if (argc < 3) {
    std::fprintf(stderr, "usage: corva_bench_asr MODEL.bin THREADS [RUNS] [BUSY]\n");
    return 2;
  }
  corva::bench::run_with_fitting_sgemm_kernel(argv);
  const int threads = std::atoi(argv[2]);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const int busy = argc > 4 ? std::atoi(argv[4]) : 0;

  const auto load_start = Clock::now();
  auto model = load_model(argv[1]);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().c_str());
    return 1;
  }
  const double load_ms = ms_since(load_start);
  const Hparams& hp = model->hparams;
  ThreadPool pool(threads);
  const BusyThreads other_load(busy);

  std::vector<float> audio(30 * kSampleRate);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.1f * static_cast<float>((i * 7919) % 200) / 200.0f;
  const MelSpectrogram mel = log_mel_spectrogram(audio, model->mel_filters, hp.n_mels, pool);

  // The encoder and OpenBLAS's sgemm peak take turns, so both meet the same load on a shared machine;
  // each is judged by its best run. A pause lets OpenBLAS's threads stop spinning before the encoder runs.
  const bool block_weights = has_int_products(model->weight_type);
  // Both forms share one set of buffers, switched between runs, so that the peak memory below is that of
  // the application's encoder and not of two.
  EncoderBuffers enc;
  CrossKv cross;
  std::vector<double> encoder_ms, float_encoder_ms;
  double peak = 0.0;
  for (int r = 0; r < runs + 1; ++r) {
    auto start = Clock::now();
    encode(*model, mel, 0, hp.n_audio_ctx, enc, cross, pool);
    const double ms = ms_since(start);
    if (block_weights) {
      enc.scratch.block_products = BlockProducts::Float;
      start = Clock::now();
      encode(*model, mel, 0, hp.n_audio_ctx, enc, cross, pool);
      if (r > 0) float_encoder_ms.push_back(ms_since(start));
      enc.scratch.block_products = BlockProducts::Integer;
    }
    if (r == 0) continue;  // the first run warms caches and buffers
    encoder_ms.push_back(ms);
    peak = std::max(peak, corva::bench::sgemm_peak_gflops(threads));
    std::this_thread::sleep_for(kOpenBlasSettle);
  }
  // The float form's cross memory is left behind: the decoder runs on the integer form's.
  encode(*model, mel, 0, hp.n_audio_ctx, enc, cross, pool);

  KvCache cache;
  init_kv_cache(*model, cache);
  DecoderBuffers dec;
  std::vector<float> logits(static_cast<std::size_t>(hp.n_vocab));
  const SpecialTokens& s = model->vocab.special;
  const std::vector<Token> prompt{s.sot, model->vocab.language_token(0), s.transcribe};
  const int last = static_cast<int>(prompt.size()) - 1;
  decode(*model, cross, prompt, 0, std::span<const int>(&last, 1), cache, dec, logits.data(), pool);
  const Token token_base = 440;
  // One decoder's memory is all there after its first call: the peak resident memory is read here, before
  // the best_of decoders' caches and the bandwidth buffers below.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  // The greedy step, best_of decoders stepped together (as a sampled fallback attempt runs them) and the
  // read bandwidth take turns, so that all three meet the same load on a shared machine. The step's bytes
  // stay where a buffer of their size stays between reads (the last-level cache, when it is large enough):
  // the bound is their time at that buffer's best bandwidth, never less than memory's.
  std::vector<KvCache> caches(kBestOf, cache);
  std::vector<KvCache*> cache_of;
  std::vector<Token> tokens;
  for (int j = 0; j < kBestOf; ++j) {
    cache_of.push_back(&caches[static_cast<std::size_t>(j)]);
    tokens.push_back(token_base + j);
  }
  std::vector<float> rows(static_cast<std::size_t>(kBestOf) * static_cast<std::size_t>(hp.n_vocab));
  const double step_bytes = corva::bench::decoder_step_bytes(*model, hp.n_audio_ctx, static_cast<int>(prompt.size()));
  std::vector<double> decode_ms, batch_ms;
  double memory_gbps = 0.0, step_gbps = 0.0;
  const int row = 0;
  for (int turn = 0; turn < runs; ++turn) {
    for (int r = 0; r < kStepsPerTurn + (turn == 0 ? kWarmSteps : 0); ++r) {
      const auto start = Clock::now();
      decode(*model, cross, std::span<const Token>(&token_base, 1), static_cast<int>(prompt.size()),
             std::span<const int>(&row, 1), cache, dec, logits.data(), pool);
      if (turn > 0 || r >= kWarmSteps) decode_ms.push_back(ms_since(start));
    }
    for (int r = 0; r < kStepsPerTurn + (turn == 0 ? kWarmSteps : 0); ++r) {
      const auto start = Clock::now();
      decode_step(*model, cross, tokens, static_cast<int>(prompt.size()), cache_of, dec, rows.data(), pool);
      if (turn > 0 || r >= kWarmSteps) batch_ms.push_back(ms_since(start));
    }
    memory_gbps = std::max(memory_gbps, corva::bench::read_bandwidth_gbps(pool, kMemoryReadBytes));
    step_gbps = std::max(step_gbps, corva::bench::read_bandwidth_gbps(pool, step_bytes));
  }
  std::printf("threads=%d busy=%d load_ms=%.1f encoder_ms=%.1f decode_ms=%.3f peak_rss_mb=%.0f\n", threads, busy,
              load_ms, median(encoder_ms), median(decode_ms), static_cast<double>(usage.ru_maxrss) / 1024.0);
  const double read_gbps = std::max(memory_gbps, step_gbps);
  const double bound_ms = step_bytes / (read_gbps * 1e9) * 1e3;
  std::printf(
      "memory_read_gbps=%.1f step_read_gbps=%.1f step_mb=%.1f step_bound_ms=%.3f decode_over_bound=%.2fx (target <= "
      "%.2fx)\n",
      memory_gbps, read_gbps, step_bytes / 1e6, bound_ms, median(decode_ms) / bound_ms, kDecodeBoundTarget);
  std::printf("best_of=%d step_ms=%.3f greedy_step_ms=%.3f best_of_over_greedy=%.2fx (target <= %.2fx)\n", kBestOf,
              median(batch_ms), median(decode_ms), median(batch_ms) / median(decode_ms), kBestOfTarget);
  const double best_encoder_ms = *std::min_element(encoder_ms.begin(), encoder_ms.end());
  const double encoder_gflops = corva::bench::encoder_flops(hp, hp.n_audio_ctx) / (best_encoder_ms * 1e6);
  std::printf(
      "sgemm_kernel=%s cpu_avx512=%s sgemm_peak_gflops=%.0f encoder_best_ms=%.1f encoder_gflops=%.0f "
      "encoder_of_peak=%.0f%% (target >= %.0f%%)\n",
      corva::bench::sgemm_kernel_name(), cpu_features().avx512 ? "yes" : "no", peak, best_encoder_ms, encoder_gflops,
      100.0 * encoder_gflops / peak, 100.0 * kEncoderPeakTarget);
  if (block_weights) {
    const double best_float_ms = *std::min_element(float_encoder_ms.begin(), float_encoder_ms.end());
    std::printf(
        "products=integer-%s encoder_ms=%.1f float_encoder_ms=%.1f encoder_over_float=%.2fx best=%.2fx (target <= "
        "%.2fx)\n",
        best_kernel_set().name, median(encoder_ms), median(float_encoder_ms),
        median(encoder_ms) / median(float_encoder_ms), best_encoder_ms / best_float_ms, kIntegerEncoderTarget);
  }
  // The figures hold for a quiet machine: the load beside them says whether it was.
  double load[3] = {0.0, 0.0, 0.0};
  if (getloadavg(load, 3) == 3) std::printf("load_average=%.2f,%.2f,%.2f\n", load[0], load[1], load[2]);
  return 0;
}
