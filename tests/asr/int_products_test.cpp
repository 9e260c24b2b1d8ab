// The integer products of the block weight types: the activations' 8-bit blocks, the row products and
// the packed product of every kernel family against a scalar form of the same arithmetic (exact), and
// the products through `linear` against the float path within the activations' rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "asr/gemm_test_support.hpp"
#include "asr/kernels/gemm/int_gemm.hpp"
#include "asr/kernels/ops.hpp"
#include "kernel_rows.hpp"

namespace corva::asr {
namespace {

using gemm::testing::available_kernel_sets;
using gemm::testing::SpawningRunner;
using testing::random_row;
using testing::random_vector;

constexpr GgmlType kBlockTypes[] = {GgmlType::Q4_0, GgmlType::Q4_1, GgmlType::Q5_0, GgmlType::Q5_1, GgmlType::Q8_0};

bool same_bits(const float* a, const float* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Activation rows quantized by one family, with their floats.
struct QuantizedRows {
  std::vector<float> x;
  Q8Buffer buffer;
  Q8Rows view;
};

QuantizedRows quantize(const KernelSet& set, std::vector<float> x, std::int64_t n, std::int64_t cols) {
  QuantizedRows r{std::move(x), {}, {}};
  r.buffer.reserve(n, cols / 32);
  for (std::int64_t i = 0; i < n; ++i) {
    set.quantize_q8(r.x.data() + i * cols, cols / 32, r.buffer.q(i), r.buffer.d(i), r.buffer.sum(i),
                    r.buffer.scaled_sum(i));
  }
  r.view = r.buffer.view();
  return r;
}

float half_at(const std::byte* p) {
  std::uint16_t h;
  std::memcpy(&h, p, 2);
  return fp16_to_fp32(h);
}

// A stored block's integer values, scale and minimum, read from the block layouts.
void block_ints(GgmlType t, const std::byte* p, int v[32], float& d, float& m) {
  const auto* u = reinterpret_cast<const std::uint8_t*>(p);
  d = half_at(p);
  m = t == GgmlType::Q4_1 || t == GgmlType::Q5_1 ? half_at(p + 2) : 0.0f;
  switch (t) {
    case GgmlType::Q8_0:
      for (int j = 0; j < 32; ++j) v[j] = static_cast<std::int8_t>(u[2 + j]);
      return;
    case GgmlType::Q4_0:
    case GgmlType::Q4_1: {
      const std::uint8_t* qs = u + (t == GgmlType::Q4_0 ? 2 : 4);
      for (int j = 0; j < 16; ++j) {
        v[j] = qs[j] & 15;
        v[j + 16] = qs[j] >> 4;
      }
      return;
    }
    default: {
      const int header = t == GgmlType::Q5_0 ? 2 : 4;
      std::uint32_t qh;
      std::memcpy(&qh, u + header, 4);
      const std::uint8_t* qs = u + header + 4;
      for (int j = 0; j < 16; ++j) {
        v[j] = (qs[j] & 15) | static_cast<int>(((qh >> j) & 1) << 4);
        v[j + 16] = (qs[j] >> 4) | static_cast<int>(((qh >> (j + 16)) & 1) << 4);
      }
    }
  }
}

// The arithmetic of int_products.hpp, one block after another.
float reference_product(GgmlType t, const std::byte* row, const Q8Rows& x, std::int64_t i) {
  const int offset = t == GgmlType::Q4_0 ? 8 : t == GgmlType::Q5_0 ? 16 : 0;
  const bool has_min = t == GgmlType::Q4_1 || t == GgmlType::Q5_1;
  float acc = 0.0f;
  for (std::int64_t b = 0; b < x.blocks; ++b) {
    int v[32];
    float d = 0.0f, m = 0.0f;
    block_ints(t, row + b * type_info(t).block_bytes, v, d, m);
    const std::int64_t at = i * x.blocks + b;
    std::int32_t dot = 0;
    for (int k = 0; k < 32; ++k) dot += v[k] * x.q[at * 32 + k];
    const float s = d * x.d[at];
    if (has_min) {
      acc = std::fma(s, static_cast<float>(dot), acc);
      acc = std::fma(m, x.scaled_sum[at], acc);
    } else {
      acc = std::fma(s, static_cast<float>(dot - offset * x.sum[at]), acc);
    }
  }
  return acc;
}

// `rows` random stored rows one after another, starting at an odd address.
struct Rows {
  std::vector<std::byte> data;
  std::vector<std::vector<float>> values;
  std::size_t stride = 0;
  const std::byte* row(std::int64_t r) const { return data.data() + 1 + static_cast<std::size_t>(r) * stride; }
};

Rows random_rows(GgmlType t, std::int64_t rows, std::int64_t cols, std::mt19937& rng) {
  Rows r{std::vector<std::byte>(1), {}, row_bytes(t, cols)};
  for (std::int64_t i = 0; i < rows; ++i) {
    const auto stored = random_row(t, cols, 0, rng);
    r.data.insert(r.data.end(), stored.buffer.begin(), stored.buffer.end());
    r.values.push_back(stored.values);
  }
  return r;
}

// Every family quantizes to the same blocks, by the rule: d = max|x|/127, q = x/d rounded to nearest
// (never past ±127), sum = Σq, scaled_sum = d·sum; an all-zero block has d = 0 and q = 0.
TEST(IntProducts, ActivationBlocksFollowTheRuleInEveryFamily) {
  std::mt19937 rng(5);
  const std::int64_t cols = 160;
  auto x = random_vector(cols, 0.3f, rng);
  std::fill(x.begin() + 64, x.begin() + 96, 0.0f);
  x[10] = -7.5f;  // a block whose largest magnitude is negative
  for (const KernelSet* set : available_kernel_sets()) {
    const QuantizedRows q = quantize(*set, x, 1, cols);
    for (std::int64_t b = 0; b < cols / 32; ++b) {
      float amax = 0.0f;
      for (int k = 0; k < 32; ++k) amax = std::max(amax, std::fabs(x[static_cast<std::size_t>(b * 32 + k)]));
      const float d = amax / 127.0f;
      EXPECT_EQ(q.view.d[b], d) << set->name << " block " << b;
      std::int32_t sum = 0;
      for (int k = 0; k < 32; ++k) {
        const float v = x[static_cast<std::size_t>(b * 32 + k)];
        const int expected = d == 0.0f ? 0 : static_cast<int>(std::nearbyint(v * (1.0f / d)));
        EXPECT_EQ(q.view.q[b * 32 + k], expected) << set->name << " element " << b * 32 + k;
        EXPECT_LE(std::abs(q.view.q[b * 32 + k]), 127);
        sum += q.view.q[b * 32 + k];
      }
      EXPECT_EQ(q.view.sum[b], sum) << set->name;
      EXPECT_EQ(q.view.scaled_sum[b], d * static_cast<float>(sum)) << set->name;
    }
    EXPECT_EQ(q.view.d[2], 0.0f);
  }
}

// The row products of every family, for one activation row and for several taken together (decoders
// stepped at once, and more rows than a kernel keeps together), equal the scalar arithmetic bit for bit:
// odd row counts (past the kernels' groups of rows), rows at odd addresses, row lengths of one block and more.
TEST(IntProducts, RowProductsEqualTheReferenceArithmeticInEveryFamily) {
  std::mt19937 rng(7);
  for (GgmlType t : kBlockTypes) {
    for (std::int64_t cols : {32, 352}) {
      const std::int64_t count = 21;
      const Rows w = random_rows(t, count, cols, rng);
      for (const KernelSet* set : available_kernel_sets()) {
        for (int n_x : {1, 5, 11}) {
          const QuantizedRows q = quantize(*set, random_vector(n_x * cols, 0.2f, rng), n_x, cols);
          const std::int64_t ld = count + 3;
          std::vector<float> out(static_cast<std::size_t>(n_x * ld), -1.0f);
          weight_kernels(t, set->isa).int_dots(w.row(0), w.stride, count, q.view, n_x, out.data(), ld);
          for (int i = 0; i < n_x; ++i) {
            for (std::int64_t r = 0; r < count; ++r) {
              const float expected = reference_product(t, w.row(r), q.view, i);
              EXPECT_TRUE(same_bits(&out[static_cast<std::size_t>(i * ld + r)], &expected, 1))
                  << type_info(t).name << " " << set->name << " cols=" << cols << " n_x=" << n_x << " row " << r
                  << " input " << i << ": " << out[static_cast<std::size_t>(i * ld + r)] << " vs " << expected;
            }
            EXPECT_EQ(out[static_cast<std::size_t>(i * ld + count)], -1.0f) << "written past the rows";
          }
        }
      }
    }
  }
}

// The packed product of every family, on one thread and on three, equals the row products' arithmetic
// bit for bit, with the bias added, then C's old value with `accumulate`, then GELU: rows and columns
// that are not multiples of the tile, C wider than the product.
TEST(IntProducts, PackedProductEqualsTheReferenceArithmeticInEveryFamily) {
  std::mt19937 rng(11);
  const std::int64_t m = 37, n = 45, ldc = 50;
  for (GgmlType t : kBlockTypes) {
    const std::int64_t k = t == GgmlType::Q5_1 ? 160 : 96;
    const Rows w = random_rows(t, n, k, rng);
    const auto bias = random_vector(n, 0.0f, rng);
    const auto c0 = random_vector(m * ldc, 0.0f, rng);
    for (const KernelSet* set : available_kernel_sets()) {
      const QuantizedRows q = quantize(*set, random_vector(m * k, 0.1f, rng), m, k);
      for (const auto& [accumulate, gelu, threads] : {std::tuple{false, false, 1}, std::tuple{true, true, 3}}) {
        std::vector<float> c = c0, expected = c0;
        gemm::IntProduct p;
        p.a = q.view;
        p.m = m;
        p.type = t;
        p.w = w.row(0);
        p.stride = w.stride;
        p.n = n;
        p.bias = bias.data();
        p.accumulate = accumulate;
        p.gelu = gelu;
        p.c = c.data();
        p.ldc = ldc;
        SpawningRunner runner(threads);
        gemm::IntPackedB packed;
        gemm::int_gemm(p, runner, packed, *set);
        for (std::int64_t i = 0; i < m; ++i) {
          float* row = expected.data() + i * ldc;
          for (std::int64_t j = 0; j < n; ++j) {
            const float v = reference_product(t, w.row(j), q.view, i) + bias[static_cast<std::size_t>(j)];
            row[j] = accumulate ? row[j] + v : v;
          }
          // GELU on the tiles' column spans, as the product applies it.
          for (std::int64_t j = 0; gelu && j < n; j += kIntNr)
            set->gelu(row + j, std::min<std::int64_t>(kIntNr, n - j));
        }
        EXPECT_TRUE(same_bits(c.data(), expected.data(), c.size()))
            << type_info(t).name << " " << set->name << " threads=" << threads << (gelu ? " gelu" : "");
      }
    }
  }
}

// Through `linear`, few rows (the decoder's products) and many (the encoder's packed product) stay within
// the activations' rounding of the float path: each block's values move by at most half a step d/2, so an
// output moves by at most Σ_b d_b/2·Σ_k |w_k| (plus float rounding).
TEST(IntProducts, LinearStaysWithinTheActivationRoundingOfTheFloatPath) {
  std::mt19937 rng(17);
  ThreadPool pool(3);
  Scratch integer, floats;
  floats.block_products = BlockProducts::Float;
  const std::int64_t rows = 40, cols = 192;
  for (GgmlType t : kBlockTypes) {
    const Rows w = random_rows(t, rows, cols, rng);
    const Weight weight{t, rows, cols, w.row(0), w.stride};
    const auto bias = random_vector(rows, 0.0f, rng);
    for (std::int64_t n : {3, 37}) {
      const auto x = random_vector(n * cols, 0.2f, rng);
      std::vector<float> yi(static_cast<std::size_t>(n * rows)), yf(yi.size());
      linear(weight, x.data(), n, bias, yi.data(), false, integer, pool);
      linear(weight, x.data(), n, bias, yf.data(), false, floats, pool);
      for (std::int64_t i = 0; i < n; ++i) {
        for (std::int64_t r = 0; r < rows; ++r) {
          double bound = 0.0, magnitude = 0.0;
          for (std::int64_t b = 0; b < cols / 32; ++b) {
            float amax = 0.0f;
            double wsum = 0.0;
            for (int k = 0; k < 32; ++k) {
              const auto e = static_cast<std::size_t>(b * 32 + k);
              amax = std::max(amax, std::fabs(x[static_cast<std::size_t>(i * cols) + e]));
              wsum += std::fabs(w.values[static_cast<std::size_t>(r)][e]);
              magnitude +=
                  std::fabs(w.values[static_cast<std::size_t>(r)][e] * x[static_cast<std::size_t>(i * cols) + e]);
            }
            bound += amax / 127.0 / 2.0 * wsum;
          }
          const auto at = static_cast<std::size_t>(i * rows + r);
          EXPECT_NEAR(yi[at], yf[at], bound + 1e-5 * magnitude + 1e-5)
              << type_info(t).name << " n=" << n << " row " << r << " input " << i;
        }
      }
    }
  }
}

// f32 and f16 weights take the float path whatever the choice for block types: the same bits.
TEST(IntProducts, FloatWeightsKeepTheFloatPath) {
  std::mt19937 rng(19);
  ThreadPool pool(2);
  Scratch integer, floats;
  floats.block_products = BlockProducts::Float;
  const std::int64_t rows = 24, cols = 96;
  for (GgmlType t : {GgmlType::F32, GgmlType::F16}) {
    const Rows w = random_rows(t, rows, cols, rng);
    const Weight weight{t, rows, cols, w.row(0), w.stride};
    for (std::int64_t n : {2, 20}) {
      const auto x = random_vector(n * cols, 0.0f, rng);
      std::vector<float> yi(static_cast<std::size_t>(n * rows)), yf(yi.size());
      linear(weight, x.data(), n, {}, yi.data(), false, integer, pool);
      linear(weight, x.data(), n, {}, yf.data(), false, floats, pool);
      EXPECT_TRUE(same_bits(yi.data(), yf.data(), yi.size())) << type_info(t).name << " n=" << n;
    }
  }
}

}  // namespace
}  // namespace corva::asr
