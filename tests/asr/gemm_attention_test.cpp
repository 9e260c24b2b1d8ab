// Blocked multi-head attention against a naive softmax(Q·Kᵀ)·V per head, on every kernel path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "asr/kernels/fp16.hpp"
#include "asr/kernels/gemm/attention.hpp"
#include "asr/gemm_test_support.hpp"

namespace corva::asr::gemm {
namespace {

using testing::available_kernel_sets;
using testing::random_floats;
using testing::SpawningRunner;

// Computes in double, straight from the definition. Rows of q, k, v and the result all have stride
// s.ld, and head h owns columns h * head_dim up to (h + 1) * head_dim. Columns past the last head
// stay 0 here and are not compared with this result.
std::vector<double> reference_attention(const AttentionShape& s, const std::vector<float>& q,
                                        const std::vector<float>& k, const std::vector<float>& v) {
  std::vector<double> out(static_cast<std::size_t>(s.n_query * s.ld), 0.0);
  // One row of weights is reused for every head and query; each pass overwrites all n_key entries
  // before reading them.
  std::vector<double> w(static_cast<std::size_t>(s.n_key));
  for (int h = 0; h < s.n_head; ++h) {
    const std::int64_t c0 = static_cast<std::int64_t>(h) * s.head_dim;
    for (std::int64_t i = 0; i < s.n_query; ++i) {
      double max = -1e300, sum = 0.0;
      for (std::int64_t j = 0; j < s.n_key; ++j) {
        double dot = 0.0;
        for (int c = 0; c < s.head_dim; ++c) dot += static_cast<double>(q[i * s.ld + c0 + c]) * k[j * s.ld + c0 + c];
        w[j] = s.scale * dot;
        max = std::max(max, w[j]);
      }
      // Subtracting the maximum makes the largest term exp(0) = 1, so nothing overflows and the
      // sum is at least 1. Scores 1000 and 999 become 1 and about 0.368. The weights stay
      // unnormalised here and are divided by sum where they are used.
      for (auto& x : w) sum += (x = std::exp(x - max));
      for (int c = 0; c < s.head_dim; ++c) {
        double acc = 0.0;
        for (std::int64_t j = 0; j < s.n_key; ++j) acc += w[j] / sum * v[j * s.ld + c0 + c];
        out[i * s.ld + c0 + c] = acc;
      }
    }
  }
  return out;
}

// The parameter is the kernel set under test, so every TEST_P below runs once for each set the
// processor offers.
class GemmAttention : public ::testing::TestWithParam<const KernelSet*> {};

TEST_P(GemmAttention, MatchesNaiveAttentionPerHead) {
  const KernelSet& ks = *GetParam();
  // Query rows off the block size, keys off the panel width, padded row stride, one wide head size.
  const AttentionShape shapes[] = {{37, 53, 3, 8, 29, 0.35f}, {200, 300, 2, 64, 128, 0.125f}, {1, 1, 1, 4, 4, 1.0f}};
  // The seed is raised before each draw, so q, k and v hold unrelated values: seeds 12, 13 and 14
  // for the first shape.
  std::uint32_t seed = 11;
  for (const AttentionShape& s : shapes) {
    SCOPED_TRACE(::testing::Message() << ks.name << " queries=" << s.n_query << " keys=" << s.n_key);
    const auto q = random_floats(static_cast<std::size_t>(s.n_query * s.ld), ++seed, -2.0f, 2.0f);
    const auto k = random_floats(static_cast<std::size_t>(s.n_key * s.ld), ++seed, -2.0f, 2.0f);
    const auto v = random_floats(static_cast<std::size_t>(s.n_key * s.ld), ++seed);
    // The output starts filled with 7, so a column that was never meant to be written can be told
    // from one that was.
    const std::vector<float> sentinel(static_cast<std::size_t>(s.n_query * s.ld), 7.0f);
    std::vector<float> out = sentinel;
    AttentionScratch scratch;
    SpawningRunner runner(3);
    multi_head_attention(s, q.data(), k.data(), v.data(), out.data(), scratch, runner, ks);
    const auto want = reference_attention(s, q, k, v);
    for (std::int64_t i = 0; i < s.n_query; ++i) {
      for (std::int64_t c = 0; c < s.ld; ++c) {
        const auto idx = static_cast<std::size_t>(i * s.ld + c);
        // The first shape has 3 heads of 8 columns in rows of 29, so columns 24 to 28 are padding
        // and must keep the sentinel. In the other two shapes the heads fill the row and this
        // branch is not taken.
        if (c >= static_cast<std::int64_t>(s.n_head) * s.head_dim) {
          ASSERT_EQ(out[idx], 7.0f) << "wrote past the heads at " << i << "," << c;
        } else {
          ASSERT_NEAR(out[idx], want[idx], 2e-5) << "at " << i << "," << c;
        }
      }
    }
  }
}

TEST_P(GemmAttention, SoftmaxMatchesDoublePrecision) {
  const KernelSet& ks = *GetParam();
  for (std::int64_t n : {1, 7, 16, 33, 1500}) {
    auto x = random_floats(static_cast<std::size_t>(n), static_cast<std::uint32_t>(n), -30.0f, 30.0f);
    // The kernel works in place, so the inputs are copied first for the reference.
    const auto before = x;
    ks.softmax(x.data(), n);
    // Holding the maximum as a double makes b - max and its exponential double too, although the
    // inputs are floats.
    const double max = *std::max_element(before.begin(), before.end());
    double total = 0.0;
    for (float b : before) total += std::exp(b - max);
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Inputs may lie up to 60 apart, where the exact weight is near 1e-26. The tolerance is
      // absolute, so such entries only have to come out close to zero.
      ASSERT_NEAR(x[i], std::exp(before[i] - max) / total, 1e-6) << "n=" << n << " i=" << i;
    }
  }
}

TEST_P(GemmAttention, WeightedRowsMatchDoublePrecision) {
  const KernelSet& ks = *GetParam();
  // Widths below, at and past one vector block; a padded row stride.
  for (std::int64_t width : {1, 17, 64, 100}) {
    // The three padding columns hold random values as well, so stepping by width instead of ld
    // would change the sums.
    const std::int64_t n_rows = 37, ld = width + 3;
    const auto w = random_floats(static_cast<std::size_t>(n_rows), 5);
    const auto rows = random_floats(static_cast<std::size_t>(n_rows * ld), 6);
    // One slot more than the width, filled with 9, shows whether a vector store runs over the end.
    std::vector<float> out(static_cast<std::size_t>(width + 1), 9.0f);
    ks.weighted_rows(w.data(), rows.data(), n_rows, ld, width, out.data());
    for (std::int64_t c = 0; c < width; ++c) {
      double want = 0.0;
      for (std::int64_t j = 0; j < n_rows; ++j) want += static_cast<double>(w[j]) * rows[j * ld + c];
      ASSERT_NEAR(out[static_cast<std::size_t>(c)], want, 1e-5) << "width=" << width << " c=" << c;
    }
    EXPECT_EQ(out[static_cast<std::size_t>(width)], 9.0f) << "wrote past the width";
  }
}

// Values are rounded to binary16 before any kernel sees them. The references decode these same
// halves, so the rounding error is on both sides and does not use up the tolerance.
std::vector<std::uint16_t> random_halves(std::size_t n, std::uint32_t seed) {
  const auto values = random_floats(n, seed, -2.0f, 2.0f);
  std::vector<std::uint16_t> halves(n);
  for (std::size_t i = 0; i < n; ++i) halves[i] = fp32_to_fp16(values[i]);
  return halves;
}

// The binary16 forms of the dot products and the weighted sum, with tails and a padded stride; nothing
// is written past the rows or the width.
TEST_P(GemmAttention, HalfRowKernelsMatchDoublePrecision) {
  const KernelSet& ks = *GetParam();
  for (std::int64_t width : {1, 15, 16, 40, 64, 100}) {
    const std::int64_t n_rows = 29, ld = width + 5;
    const auto q = random_floats(static_cast<std::size_t>(width), 3);
    const auto w = random_floats(static_cast<std::size_t>(n_rows), 4);
    const auto rows = random_halves(static_cast<std::size_t>(n_rows * ld), 8);
    std::vector<float> dots(static_cast<std::size_t>(n_rows + 1), 9.0f);
    std::vector<float> sums(static_cast<std::size_t>(width + 1), 9.0f);
    // The scores are scaled before the maximum is taken: the return value is the largest of the
    // scaled dots, not of the raw ones, and a caller can subtract it directly in a softmax.
    const float max = ks.half_dots(q.data(), rows.data(), n_rows, ld, width, 0.25f, dots.data());
    ks.weighted_half_rows(w.data(), rows.data(), n_rows, ld, width, sums.data());
    double want_max = -INFINITY;
    for (std::int64_t j = 0; j < n_rows; ++j) {
      double want = 0.0;
      for (std::int64_t c = 0; c < width; ++c) want += static_cast<double>(q[c]) * fp16_to_fp32(rows[j * ld + c]);
      want *= 0.25;
      want_max = std::max(want_max, want);
      ASSERT_NEAR(dots[static_cast<std::size_t>(j)], want, 1e-5) << "width=" << width << " j=" << j;
    }
    EXPECT_NEAR(max, want_max, 1e-5) << "width=" << width;
    for (std::int64_t c = 0; c < width; ++c) {
      double want = 0.0;
      for (std::int64_t j = 0; j < n_rows; ++j) want += static_cast<double>(w[j]) * fp16_to_fp32(rows[j * ld + c]);
      ASSERT_NEAR(sums[static_cast<std::size_t>(c)], want, 1e-5) << "width=" << width << " c=" << c;
    }
    EXPECT_EQ(dots[static_cast<std::size_t>(n_rows)], 9.0f) << "wrote past the rows";
    EXPECT_EQ(sums[static_cast<std::size_t>(width)], 9.0f) << "wrote past the width";
  }
  // With no rows the maximum is negative infinity, the neutral start for a maximum, so an empty
  // piece cannot win when maxima are combined. Null pointers are allowed here because there is
  // nothing to read or write.
  EXPECT_EQ(ks.half_dots(nullptr, nullptr, 0, 1, 1, 1.0f, nullptr), -INFINITY);
}

// The kernels for several queries at once, where a set has them: each query's scores, maximum and weighted
// sums are bit for bit those of the one-query kernels, over tails of the width and odd query counts, and
// nothing is written past any query's rows or width.
TEST_P(GemmAttention, HalfRowKernelsForSeveralQueriesEqualEachQueryAlone) {
  const KernelSet& ks = *GetParam();
  // These two entries are optional in a kernel set, so code that calls them has to check for null
  // first.
  if (ks.half_dots_rows == nullptr || ks.weighted_half_rows_many == nullptr) GTEST_SKIP() << "no such kernels";
  for (std::int64_t width : {1, 17, 64, 100}) {
    for (std::int64_t n_rows : {0, 1, 29}) {
      for (int n_q : {1, 2, 3, 6}) {
        SCOPED_TRACE(::testing::Message() << "width=" << width << " rows=" << n_rows << " queries=" << n_q);
        // Every array gets its own stride so that mixing two up shows: for width 17 and 29 rows
        // they are 22 for the memory, 20 for queries, 31 for scores and 19 for sums.
        const std::int64_t ld = width + 5, q_ld = width + 3, out_ld = n_rows + 2, sums_ld = width + 2;
        const auto q = random_floats(static_cast<std::size_t>(n_q * q_ld), 11);
        // Weights use the stride of the scores, out_ld, since in attention the weights are the
        // scores after the softmax, in the same place.
        const auto w = random_floats(static_cast<std::size_t>(n_q * out_ld), 12);
        // At least one row is allocated even when n_rows is 0, so the kernels still get a pointer
        // to real storage.
        const auto rows = random_halves(static_cast<std::size_t>(std::max<std::int64_t>(n_rows, 1) * ld), 13);
        std::vector<float> dots(static_cast<std::size_t>(n_q * out_ld), 9.0f), max(2 * n_q, 9.0f);
        std::vector<float> sums(static_cast<std::size_t>(n_q * sums_ld), 9.0f);
        // The last argument is the distance between maxima: query r writes max[2 * r]. With 3
        // queries, slots 0, 2 and 4 are filled and 1, 3 and 5 must keep their 9.
        ks.half_dots_rows(q.data(), q_ld, n_q, rows.data(), n_rows, ld, width, 0.25f, dots.data(), out_ld, max.data(),
                          2);
        ks.weighted_half_rows_many(w.data(), out_ld, n_q, rows.data(), n_rows, ld, width, sums.data(), sums_ld);
        for (int r = 0; r < n_q; ++r) {
          std::vector<float> one_dots(static_cast<std::size_t>(n_rows + 1)), one_sums(static_cast<std::size_t>(width));
          const float one_max =
              ks.half_dots(q.data() + r * q_ld, rows.data(), n_rows, ld, width, 0.25f, one_dots.data());
          ks.weighted_half_rows(w.data() + r * out_ld, rows.data(), n_rows, ld, width, one_sums.data());
          // Comparing bit patterns is stricter than comparing floats, as it tells -0 from +0. With
          // no rows, both sides must give the same empty maximum.
          EXPECT_EQ(std::bit_cast<std::uint32_t>(max[static_cast<std::size_t>(2 * r)]),
                    std::bit_cast<std::uint32_t>(one_max))
              << "query " << r;
          for (std::int64_t j = 0; j < n_rows; ++j) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(dots[static_cast<std::size_t>(r * out_ld + j)]),
                      std::bit_cast<std::uint32_t>(one_dots[static_cast<std::size_t>(j)]))
                << "query " << r << " row " << j;
          }
          for (std::int64_t c = 0; c < width; ++c) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(sums[static_cast<std::size_t>(r * sums_ld + c)]),
                      std::bit_cast<std::uint32_t>(one_sums[static_cast<std::size_t>(c)]))
                << "query " << r << " column " << c;
          }
          EXPECT_EQ(dots[static_cast<std::size_t>(r * out_ld + n_rows)], 9.0f) << "query " << r << " past its rows";
          EXPECT_EQ(sums[static_cast<std::size_t>(r * sums_ld + width)], 9.0f) << "query " << r << " past its width";
          EXPECT_EQ(max[static_cast<std::size_t>(2 * r + 1)], 9.0f) << "query " << r << " past its maximum";
        }
      }
    }
  }
}

TEST_P(GemmAttention, ExpRowAndHalfRoundingMatchScalarForms) {
  const KernelSet& ks = *GetParam();
  for (std::int64_t n : {1, 9, 16, 47}) {
    auto x = random_floats(static_cast<std::size_t>(n), static_cast<std::uint32_t>(n), -20.0f, 3.0f);
    const auto before = x;
    // Replaces each x by exp(x - 3) in place and returns the sum of the results. The inputs do not
    // exceed the shift, so each result is at most 1, as in a softmax whose maximum was subtracted.
    const float sum = ks.exp_row(x.data(), n, 3.0f);
    double want_sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double want = std::exp(static_cast<double>(before[i]) - 3.0);
      want_sum += want;
      // The error bound is relative because results go down to exp(-23), about 1e-10, where an
      // absolute 1e-6 would accept anything. The tiny constant only keeps the bound above zero.
      ASSERT_NEAR(x[i], want, 1e-6 * want + 1e-30) << "n=" << n << " i=" << i;
    }
    EXPECT_NEAR(sum, want_sum, 1e-5 * want_sum) << "n=" << n;
  }
  // Ties round to even, large values to infinity, tiny ones to subnormals.
  std::vector<float> values{0.0f,     -0.0f,    1.0f,  1.0f + 1.0f / 2048, 1.0f + 3.0f / 2048,
                            65504.0f, 65520.0f, 1e-7f, -3.14159f,          6.1e-5f};
  // The range reaches beyond 65504, the largest finite binary16 value, on both sides. With the ten
  // values above this makes 47, a length that leaves a tail after whole vectors.
  for (float v : random_floats(37, 12, -70000.0f, 70000.0f)) values.push_back(v);
  std::vector<std::uint16_t> halves(values.size() + 1, 0x7777);
  ks.to_half(values.data(), halves.data(), static_cast<std::int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The match must be exact. 1 + 1/2048 lies halfway between 1 and 1 + 1/1024 and goes to the
    // even neighbour, 1; 1 + 3/2048 goes up to 1 + 2/1024. 65520 is the first value to round to
    // infinity.
    ASSERT_EQ(halves[i], fp32_to_fp16(values[i])) << "value " << values[i];
  }
  EXPECT_EQ(halves[values.size()], 0x7777) << "wrote past the end";
}

INSTANTIATE_TEST_SUITE_P(AllPaths, GemmAttention, ::testing::ValuesIn(available_kernel_sets()),
                         [](const ::testing::TestParamInfo<const KernelSet*>& info) {
                           // The set's name becomes part of the test name, so it must be unique
                           // among the sets and hold only letters, digits and underscores, as
                           // GoogleTest requires.
                           return std::string(info.param->name);
                         });

}  // namespace
}  // namespace corva::asr::gemm
