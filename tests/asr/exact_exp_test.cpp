// The vectorised exponential must give std::exp's float bit for bit, so the rows it fills keep the
// probabilities (and the tokens) of the scalar loop.
#include "asr/kernels/exact_exp.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace corva::asr {
namespace {

// Every family this processor runs, and the chosen one.
void expect_exact(const std::vector<float>& x, float shift) {
  std::vector<ExactExp> kernels{exact_exp_shifted};
  for (std::size_t isa = 0; isa < kIsaCount; ++isa) {
    if (ExactExp fn = exact_exp_for(static_cast<Isa>(isa))) kernels.push_back(fn);
  }
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    std::vector<float> out(x.size() + 1, 7.0f);
    kernels[k](x.data(), static_cast<std::int64_t>(x.size()), shift, out.data());
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(std::exp(x[i] - shift)))
          << "kernel " << k << " x " << x[i] << " shift " << shift;
    }
    ASSERT_EQ(out[x.size()], 7.0f) << "kernel " << k << " wrote past the row";
  }
}

TEST(ExactExp, EqualsStdExpAcrossTheFloatRange) {
  // Every 997th float from −110 to 90: both underflow ends, the subnormal results and the overflow.
  std::vector<float> x;
  for (std::uint32_t u = std::bit_cast<std::uint32_t>(-110.0f); u > 0x80000000u; u -= 997)
    x.push_back(std::bit_cast<float>(u));
  for (std::uint32_t u = 0; u < std::bit_cast<std::uint32_t>(90.0f); u += 997) x.push_back(std::bit_cast<float>(u));
  expect_exact(x, 0.0f);
}

TEST(ExactExp, EdgesAndShiftedRowsOfEveryLength) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  expect_exact({-inf, inf, 0.0f, -0.0f, -0x1.9fe368p6f, -0x1.9fe36ap6f, 0x1.62e42ep6f, 0x1.62e430p6f, -87.5f, 1e-30f},
               0.0f);
  // Lengths around the vector width leave tails of every size; the shift is subtracted first, in float.
  for (std::size_t n = 0; n < 20; ++n) {
    std::vector<float> row;
    for (std::size_t i = 0; i < n; ++i) row.push_back(0.37f * static_cast<float>(i) - 3.1f);
    expect_exact(row, 1.7f);
    expect_exact(row, row.empty() ? 0.0f : row.back());
  }
}

}  // namespace
}  // namespace corva::asr
