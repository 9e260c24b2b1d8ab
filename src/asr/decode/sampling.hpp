#pragma once
// Drawing a token from a row of probabilities.

#include <random>
#include <span>

namespace corva::asr {

// The index std::discrete_distribution<int>(weights) would draw from `rng`, computed with the same
// sums in the same order (libstdc++'s), without building its tables for every draw. Weights are
// non-negative with a positive sum.
int sample_discrete(std::span<const float> weights, std::mt19937& rng);

}  // namespace corva::asr
