#include "asr/decode/sampling.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace corva::asr {
namespace {

// Entries per block of the quick search, and the independent sums that run through a block.
constexpr std::size_t kBlock = 256;
constexpr std::size_t kLanes = 8;
// The quick search answers only when its prefix sums clear u·Σ by this share of Σ on both sides of the
// index; the rounding of either computation stays below 1e-10 of Σ for rows far longer than a vocabulary.
constexpr double kMargin = 1e-9;

// libstdc++'s computation: the shares w[i]/Σ summed in order, Σ itself summed in order.
int sequential_draw(std::span<const float> weights, double u) {
  double sum = 0.0;
  for (float w : weights) sum += static_cast<double>(w);
  // The first index whose cumulative share reaches u; the last share counts as exactly 1.
  double cumulative = 0.0;
  const std::size_t last = weights.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    cumulative += static_cast<double>(weights[i]) / sum;
    if (cumulative >= u) return static_cast<int>(i);
  }
  return static_cast<int>(last);
}

double block_sum(const float* w, std::size_t n) {
  std::array<double, kLanes> lanes{};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) lanes[k] += static_cast<double>(w[i + k]);
  }
  double sum = 0.0;
  for (; i < n; ++i) sum += static_cast<double>(w[i]);
  for (double lane : lanes) sum += lane;
  return sum;
}

// The index the sequential computation picks, found from block sums; -1 when u lies too close to a
// cumulative share for rounding to be ruled out.
int quick_draw(std::span<const float> weights, double u) {
  const std::size_t n = weights.size();
  auto block = [&](std::size_t begin) { return block_sum(weights.data() + begin, std::min(kBlock, n - begin)); };
  double total = 0.0;
  for (std::size_t begin = 0; begin < n; begin += kBlock) total += block(begin);
  const double target = u * total;
  const double margin = kMargin * total;
  double prefix = 0.0;
  std::size_t begin = 0;
  for (; begin < n; begin += kBlock) {
    const double next = prefix + block(begin);
    if (next >= target) break;
    prefix = next;
  }
  for (std::size_t i = begin; i < n; ++i) {
    const double next = prefix + static_cast<double>(weights[i]);
    if (next >= target) return prefix >= target - margin || next < target + margin ? -1 : static_cast<int>(i);
    prefix = next;
  }
  return -1;
}

}  // namespace

int sample_discrete(std::span<const float> weights, std::mt19937& rng) {
  // A single weight leaves the distribution's tables empty: index 0, and no number is drawn.
  if (weights.size() < 2) return 0;
  const double u = std::generate_canonical<double, std::numeric_limits<double>::digits>(rng);
  const int quick = quick_draw(weights, u);
  return quick >= 0 ? quick : sequential_draw(weights, u);
}

}  // namespace corva::asr
