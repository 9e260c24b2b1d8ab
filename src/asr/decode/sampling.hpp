#pragma once
// Drawing a token from a row of probabilities.

#include <random>
#include <span>

namespace corva::asr {

// The index std::discrete_distribution<int>(weights) would draw from `rng`, without building its tables
// for every draw: block sums find the index, and libstdc++'s sums in its order run only when the drawn
// number lies within rounding of a cumulative share. Weights are non-negative with a positive sum.
int sample_discrete(std::span<const float> weights, std::mt19937& rng);

}  // namespace corva::asr
