#pragma once
// Shared pieces of the matrix-product tests: a threaded runner, random data, the naive reference.

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "asr/kernels/kernel_set.hpp"
#include "asr/kernels/gemm/task_runner.hpp"

namespace corva::asr::gemm::testing {

// Starts `threads` threads per loop; slow, but real concurrency for the tests.
class SpawningRunner final : public TaskRunner {
 public:
  explicit SpawningRunner(int threads) : threads_(threads) {}
  int threads() const override { return threads_; }
  void run_erased(int n_tasks, void* ctx, Call call) override {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads_; ++t) {
      pool.emplace_back([&, t] {
        for (int task = t; task < n_tasks; task += threads_) call(ctx, task);
      });
    }
    for (auto& th : pool) th.join();
  }

 private:
  int threads_;
};

inline std::vector<float> random_floats(std::size_t n, std::uint32_t seed, float lo = -1.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

// Every kernel set this processor runs: portable always, the wide ones where supported.
inline std::vector<const KernelSet*> available_kernel_sets() {
  std::vector<const KernelSet*> sets{&portable_kernel_set()};
  if (const KernelSet* s = avx2_kernel_set()) sets.push_back(s);
  if (const KernelSet* s = avx512_kernel_set()) sets.push_back(s);
  return sets;
}

// C = alpha·A·B + beta·C + bias, then GELU, in double; B given by element (k, n). Also Σ|a·b| per element for
// the tolerance.
template <class ElementB>
void reference_gemm(std::int64_t m, std::int64_t n, std::int64_t k, const std::vector<float>& a, ElementB b,
                    float alpha, float beta, const float* bias, bool gelu, std::vector<double>& c,
                    std::vector<double>& magnitude) {
  for (std::int64_t i = 0; i < m; ++i) {
    for (std::int64_t j = 0; j < n; ++j) {
      double sum = 0.0, mag = 0.0;
      for (std::int64_t p = 0; p < k; ++p) {
        const double prod = static_cast<double>(a[static_cast<std::size_t>(i * k + p)]) * b(p, j);
        sum += prod;
        mag += std::fabs(prod);
      }
      const auto idx = static_cast<std::size_t>(i * n + j);
      double v = alpha * sum + (beta != 0.0f ? beta * c[idx] : 0.0);
      if (bias != nullptr) v += bias[j];
      if (gelu) v = 0.5 * v * (1.0 + std::tanh(0.7978845608 * (v + 0.044715 * v * v * v)));
      c[idx] = v;
      magnitude[idx] = std::fabs(alpha) * mag + std::fabs(v);
    }
  }
}

}  // namespace corva::asr::gemm::testing
