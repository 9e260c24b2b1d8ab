#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "asr/decode/sampling.hpp"

namespace corva::asr {
namespace {

// The draws must be the standard library's, number for number, since fallback results depend on them.
TEST(SampleDiscrete, DrawsWhatTheStandardDistributionDraws) {
  struct Case {
    const char* name;
    std::vector<float> weights;
  };
  std::vector<float> vocabulary_row(51865, 0.0f);
  for (std::size_t i = 0; i < vocabulary_row.size(); i += 7) vocabulary_row[i] = 1e-5f * static_cast<float>(i % 13);
  vocabulary_row[440] = 0.3f;
  vocabulary_row[51000] = 0.2f;
  std::vector<float> uniform(1000, 1e-3f);
  // Shares from 1 down to below 1e-30, in and out of order: the block sums and the in-order sums round
  // differently here, and the draws must still be the in-order ones.
  std::vector<float> mixed(20000);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = std::pow(10.0f, -static_cast<float>((i * 37) % 31));
  const Case cases[] = {
      {"one weight", {1.0f}},
      {"two weights", {0.25f, 0.75f}},
      {"zeros around one weight", {0.0f, 0.0f, 1.0f, 0.0f}},
      {"zero last weight", {0.5f, 0.5f, 0.0f}},
      {"uniform", uniform},
      {"vocabulary row", vocabulary_row},
      {"mixed magnitudes", mixed},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {0u, 1u, 4u}) {
      std::mt19937 ours(seed), standard(seed);
      std::discrete_distribution<int> dist(c.weights.begin(), c.weights.end());
      for (int draw = 0; draw < 200; ++draw) {
        ASSERT_EQ(sample_discrete(c.weights, ours), dist(standard)) << c.name << " seed " << seed << " draw " << draw;
      }
      EXPECT_EQ(ours(), standard()) << c.name;  // as many numbers consumed
    }
  }
}

}  // namespace
}  // namespace corva::asr
