#include "asr/decode/sampling.hpp"

#include <limits>

namespace corva::asr {

int sample_discrete(std::span<const float> weights, std::mt19937& rng) {
  // A single weight leaves the distribution's tables empty: index 0, and no number is drawn.
  if (weights.size() < 2) return 0;
  double sum = 0.0;
  for (float w : weights) sum += static_cast<double>(w);
  const double u = std::generate_canonical<double, std::numeric_limits<double>::digits>(rng);
  // The first index whose cumulative share reaches u; the last share counts as exactly 1.
  double cumulative = 0.0;
  const std::size_t last = weights.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    cumulative += static_cast<double>(weights[i]) / sum;
    if (cumulative >= u) return static_cast<int>(i);
  }
  return static_cast<int>(last);
}

}  // namespace corva::asr
