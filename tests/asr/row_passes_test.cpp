// Each family's row passes against their scalar meaning, over lengths that leave every tail size.
#include "asr/kernels/row_passes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corva::asr {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An Isa whose table is null is left out, so the tests cover just the families that row_passes_for
// offers.
std::vector<const RowPasses*> families() {
  std::vector<const RowPasses*> all;
  for (std::size_t isa = 0; isa < kIsaCount; ++isa) {
    if (const RowPasses* s = row_passes_for(static_cast<Isa>(isa))) all.push_back(s);
  }
  return all;
}

// A row of mixed signs and magnitudes, so that the order of the additions shows in the sum.
std::vector<float> mixed_row(std::size_t n) {
  // Large and small terms sit side by side: the row starts 30000, about 1455.2, about 1195.1,
  // -0.55. Adding them in another order rounds differently.
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>((i * 7919) % 1009) * (i % 3 == 0 ? -1e-3f : 1.7f) + (i % 5 == 0 ? 3e4f : 0.0f);
  return x;
}

// Defines the sum each family must reproduce: sixteen running lanes, folded from the first to the
// last, then the tail one by one. For 33 entries that is two blocks and one tail entry. Float
// addition is not associative, so a family with narrower vectors has to keep the same sixteen
// lanes.
float lane_sum(const std::vector<float>& x) {
  float lanes[16] = {};
  std::size_t i = 0;
  for (; i + 16 <= x.size(); i += 16) {
    for (std::size_t k = 0; k < 16; ++k) lanes[k] += x[i + k];
  }
  float sum = 0.0f;
  for (float lane : lanes) sum += lane;
  for (; i < x.size(); ++i) sum += x[i];
  return sum;
}

TEST(RowPasses, SumIsTheSameFloatInEveryFamily) {
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 33u, 100u, 4099u}) {
    const std::vector<float> x = mixed_row(n);
    const float expected = lane_sum(x);
    for (const RowPasses* s : families()) {
      // Compares bits, because a tolerance would hide a different order of additions.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(s->sum(x.data(), static_cast<std::int64_t>(n))),
                std::bit_cast<std::uint32_t>(expected))
          << n;
    }
  }
}

TEST(RowPasses, MaxSkipsNaNsAndFindsTheLargestAnywhere) {
  for (const RowPasses* s : families()) {
    // An empty row gives the identity of max, and the null pointer must not be read.
    EXPECT_EQ(s->max(nullptr, 0), -kInf);
    for (std::int64_t n = 1; n <= 40; ++n) {
      for (std::int64_t at = 0; at < n; ++at) {
        std::vector<float> x(static_cast<std::size_t>(n), -5.0f);
        x[static_cast<std::size_t>((at + 1) % n)] = kNaN;  // a NaN beside the largest, or in its place
        // Written after the NaN: with n = 1 both land on entry 0, and the largest value has to
        // survive.
        x[static_cast<std::size_t>(at)] = 2.5f;
        ASSERT_EQ(s->max(x.data(), n), 2.5f) << n << " at " << at;
      }
    }
    const std::vector<float> all_out{-kInf, kNaN, -kInf};
    // With nothing but -inf and NaN the result is still -inf, never NaN.
    EXPECT_EQ(s->max(all_out.data(), 3), -kInf);
  }
}

TEST(RowPasses, FindGivesTheFirstEqualEntryOrTheLength) {
  for (const RowPasses* s : families()) {
    for (std::int64_t n = 1; n <= 40; ++n) {
      for (std::int64_t at = 0; at < n; ++at) {
        std::vector<float> x(static_cast<std::size_t>(n), 1.0f);
        x[static_cast<std::size_t>(at)] = 4.0f;
        x[static_cast<std::size_t>(n - 1)] = 4.0f;  // a later copy must not win
        ASSERT_EQ(s->find(x.data(), n, 4.0f), at) << n;
        // The length means "not found", since it can never be a valid index.
        ASSERT_EQ(s->find(x.data(), n, 3.0f), n) << n;
      }
    }
    const std::vector<float> zeros{kNaN, 1.0f, -0.0f, 0.0f};
    EXPECT_EQ(s->find(zeros.data(), 4, 0.0f), 2);  // −0 equals +0
    EXPECT_EQ(s->find(zeros.data(), 4, kNaN), 4);  // NaN equals nothing
  }
}

TEST(RowPasses, ScaleGivesTheFloatProductInPlaceOrNot) {
  // Subnormals, the smallest normal, a value near overflow, a negative zero, infinity and NaN. The
  // factor 3 takes 3e38 to infinity and 0x1p-100 takes 0x1p-126 to zero, so flushing subnormals or
  // rounding twice would show.
  const std::vector<float> edges{1e-40f, -3e-45f, 0x1p-126f, 3e38f, -0.0f, kInf, 0.7f, 1.0f / 3.0f, 1.5e-39f, kNaN};
  for (const RowPasses* s : families()) {
    for (float factor : {0.9f, 1.0f / 7.0f, 3.0f, 0x1p-100f}) {
      for (std::size_t n = 0; n <= 21; ++n) {
        // `out` has one entry more than needed, a sentinel that reveals a write past the end.
        std::vector<float> x(n), out(n + 1, 5.0f);
        for (std::size_t i = 0; i < n; ++i) x[i] = edges[i % edges.size()] * (1.0f + 0.01f * static_cast<float>(i));
        s->scale(x.data(), static_cast<std::int64_t>(n), factor, out.data());
        // Scales a copy, because `x` must stay unchanged for the expected products below.
        std::vector<float> in_place = x;
        s->scale(in_place.data(), static_cast<std::int64_t>(n), factor, in_place.data());
        for (std::size_t i = 0; i < n; ++i) {
          const float expected = x[i] * factor;
          // Bits again: == would take -0 for +0 and would fail on a correct NaN.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected)) << x[i];
          ASSERT_EQ(std::bit_cast<std::uint32_t>(in_place[i]), std::bit_cast<std::uint32_t>(expected)) << x[i];
        }
        ASSERT_EQ(out[n], 5.0f) << "wrote past " << n;
      }
    }
  }
}

}  // namespace
}  // namespace corva::asr
