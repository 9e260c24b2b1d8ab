#include "asr/kernels/dot_kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "kernel_rows.hpp"

namespace corva::asr {
namespace {

using testing::exact_dot;
using testing::kAllTypes;
using testing::random_row;
using testing::random_vector;

// Every kernel set this processor can run, the portable one first.
std::vector<const KernelSet*> available_kernels() {
  std::vector<const KernelSet*> all{&portable_kernel_set()};
  if (const KernelSet* k = avx2_kernel_set()) all.push_back(k);
  if (const KernelSet* k = avx512_kernel_set()) all.push_back(k);
  return all;
}

// The weight-row product of one element type in a kernel set's family.
DotRow dot_of(const KernelSet& k, GgmlType type) { return weight_kernels(type, k.isa).dot; }

std::vector<float> sums_of(const std::vector<float>& x) {
  std::vector<float> sums(x.size() / kSumBlock);
  block_sums(x.data(), static_cast<std::int64_t>(x.size()), sums.data());
  return sums;
}

TEST(Kernels, ChosenSetIsTheWidestAvailable) {
  const auto all = available_kernels();
  EXPECT_EQ(&best_kernel_set(), all.back()) << best_kernel_set().name;
  EXPECT_EQ(best_kernel_set().isa, best_isa());
}

TEST(Kernels, BlockSumsAddEachBlockOfThirtyTwo) {
  std::mt19937 rng(11);
  const auto x = random_vector(5 * 32 + 7, 0.5f, rng);  // a partial block at the end is not summed
  std::vector<float> sums(6, -99.0f);
  block_sums(x.data(), static_cast<std::int64_t>(x.size()), sums.data());
  for (int b = 0; b < 5; ++b) {
    double expected = 0;
    for (int i = 0; i < 32; ++i) expected += x[static_cast<std::size_t>(b * 32 + i)];
    EXPECT_NEAR(sums[static_cast<std::size_t>(b)], expected, 1e-5) << b;
  }
  EXPECT_EQ(sums[5], -99.0f);
}

// The wide kernels agree with the portable ones, and both with dequantize-then-dot.
TEST(Kernels, DotRowMatchesDequantizedDotForEveryType) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  const int n = 320;
  std::vector<float> w(n), x(n), wd(n);
  for (float& v : w) v = dist(rng);
  for (float& v : x) v = dist(rng);
  const auto sums = sums_of(x);
  for (GgmlType type : kAllTypes) {
    std::vector<std::byte> packed(row_bytes(type, n) + 1);
    quantize_row(type, w.data(), packed.data() + 1, n);  // odd offset, as in model files
    dequantize_row(type, packed.data() + 1, wd.data(), n);
    double expected = 0;
    for (int i = 0; i < n; ++i) expected += static_cast<double>(wd[i]) * x[i];
    for (const KernelSet* k : available_kernels()) {
      EXPECT_NEAR(dot_of(*k, type)(packed.data() + 1, x.data(), sums.data(), n), expected, 1e-4)
          << k->name << " " << type_info(type).name;
    }
  }
  for (const KernelSet* k : available_kernels()) {
    for (int len : {0, 1, 7, 8, 33, 320}) {
      double expected = 0;
      for (int i = 0; i < len; ++i) expected += static_cast<double>(w[i]) * x[i];
      EXPECT_NEAR(k->dot_f32(w.data(), x.data(), len), expected, 1e-4) << k->name << " " << len;
    }
  }
}

// Random bytes in every block field, rows at odd offsets, odd and even block counts, and activations centred
// on zero or far from it (where a minimum or offset paired with the wrong block sum shows at once).
TEST(Kernels, EveryKernelSetMatchesExactDotOnRandomRows) {
  std::mt19937 rng(7);
  for (GgmlType type : kAllTypes) {
    for (std::int64_t n : {32, 64, 96, 320, 1280, 5120}) {
      for (std::size_t offset : {0, 1, 3}) {
        for (float center : {0.0f, 2.5f}) {
          const auto row = random_row(type, n, offset, rng);
          const auto x = random_vector(n, center, rng);
          const auto sums = sums_of(x);
          const auto exact = exact_dot(row.values.data(), x.data(), n);
          const float portable = dot_of(portable_kernel_set(), type)(row.data(), x.data(), sums.data(), n);
          for (const KernelSet* k : available_kernels()) {
            const float got = dot_of(*k, type)(row.data(), x.data(), sums.data(), n);
            SCOPED_TRACE(::testing::Message() << k->name << " " << type_info(type).name << " n=" << n
                                              << " offset=" << offset << " center=" << center);
            EXPECT_NEAR(got, exact.value, exact.tolerance);
            EXPECT_NEAR(got, portable, 2 * exact.tolerance);
          }
        }
      }
    }
  }
}

// Several rows at a stride longer than a row (odd, as between tensors of a file), in counts around the
// kernels' batches: each output is its own row's product, and nothing is written past the last.
TEST(Kernels, DotRowsGivesEachRowItsOwnProduct) {
  std::mt19937 rng(17);
  const std::int64_t n = 96;
  for (GgmlType type : kAllTypes) {
    const std::size_t stride = row_bytes(type, n) + 3;
    std::vector<testing::StoredRow> rows;
    std::vector<std::byte> data(1);
    for (int r = 0; r < 35; ++r) {
      rows.push_back(random_row(type, n, 0, rng));
      data.insert(data.end(), rows.back().buffer.begin(), rows.back().buffer.end());
      data.resize(data.size() + 3);
    }
    const auto x = random_vector(n, 1.0f, rng);
    const auto sums = sums_of(x);
    for (const KernelSet* k : available_kernels()) {
      for (std::int64_t count : {1, 5, 15, 16, 17, 34}) {
        std::vector<float> out(35, -7.0f);
        weight_kernels(type, k->isa).dots(data.data() + 1, stride, count, x.data(), sums.data(), n, out.data());
        for (std::int64_t r = 0; r < count; ++r) {
          const auto exact = exact_dot(rows[static_cast<std::size_t>(r)].values.data(), x.data(), n);
          EXPECT_NEAR(out[static_cast<std::size_t>(r)], exact.value, exact.tolerance)
              << k->name << " " << type_info(type).name << " row " << r << " of " << count;
        }
        EXPECT_EQ(out[static_cast<std::size_t>(count)], -7.0f) << k->name << " wrote past " << count << " rows";
      }
    }
  }
}

// Several activation rows at once against rows at an odd stride, in counts around the kernels' groups of
// sixteen weight rows and numbers of activation rows around their groups: each activation row's products
// are bit for bit those `dots` gives it alone, and nothing is written past `count` in any output row.
TEST(Kernels, DotsBatchGivesEachActivationRowItsProductsAlone) {
  std::mt19937 rng(29);
  constexpr int kMaxX = 7;
  constexpr std::int64_t kRows = 35;
  for (GgmlType type : kAllTypes) {
    const bool is_float = type == GgmlType::F32 || type == GgmlType::F16;
    for (std::int64_t n : {96, 160, 203}) {  // 203: a float row ending inside a vector register
      if (n % kSumBlock != 0 && !is_float) continue;
      const std::size_t stride = row_bytes(type, n) + 3;
      std::vector<std::byte> data(1 + static_cast<std::size_t>(kRows) * stride);
      for (std::int64_t r = 0; r < kRows; ++r) {
        const auto row = random_row(type, n, 0, rng);
        std::memcpy(data.data() + 1 + static_cast<std::size_t>(r) * stride, row.data(), row.buffer.size());
      }
      const auto x = random_vector(kMaxX * n, 1.0f, rng);
      const auto all_sums = sums_of(x);  // n is a whole number of blocks wherever the sums are read
      const float* sums = uses_block_sums(type) ? all_sums.data() : nullptr;
      for (const KernelSet* k : available_kernels()) {
        const WeightKernels& kernels = weight_kernels(type, k->isa);
        if (!kernels.dots_batch) continue;
        for (int n_x : {1, 2, 3, 4, 5, 7}) {
          for (std::int64_t count : {1, 15, 16, 17, 35}) {
            SCOPED_TRACE(::testing::Message() << k->name << " " << type_info(type).name << " n=" << n << " n_x=" << n_x
                                              << " count=" << count);
            const std::int64_t ld_out = count + 3;
            std::vector<float> batch(static_cast<std::size_t>(n_x * ld_out), -7.0f);
            kernels.dots_batch(data.data() + 1, stride, count, x.data(), n_x, sums, n, batch.data(), ld_out);
            for (int i = 0; i < n_x; ++i) {
              std::vector<float> alone(static_cast<std::size_t>(count));
              kernels.dots(data.data() + 1, stride, count, x.data() + i * n,
                           sums ? sums + i * (n / kSumBlock) : nullptr, n, alone.data());
              const float* got = batch.data() + i * ld_out;
              for (std::int64_t r = 0; r < count; ++r)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(got[r]), std::bit_cast<std::uint32_t>(alone[r]))
                    << "activation row " << i << " weight row " << r << ": " << got[r] << " vs " << alone[r];
              for (std::int64_t r = count; r < ld_out; ++r) EXPECT_EQ(got[r], -7.0f) << "row " << i << " wrote " << r;
            }
          }
        }
      }
    }
  }
}

// Float rows have no blocks: any length, including lengths that end inside a vector register.
TEST(Kernels, FloatRowsAndVectorsOfAnyLength) {
  std::mt19937 rng(9);
  for (GgmlType type : {GgmlType::F32, GgmlType::F16}) {
    for (std::int64_t n : {1, 15, 16, 17, 63, 64, 65, 100, 1500}) {
      const auto row = random_row(type, n, 1, rng);
      const auto x = random_vector(n, 0.0f, rng);
      const auto exact = exact_dot(row.values.data(), x.data(), n);
      for (const KernelSet* k : available_kernels()) {
        EXPECT_NEAR(dot_of(*k, type)(row.data(), x.data(), nullptr, n), exact.value, exact.tolerance)
            << k->name << " " << type_info(type).name << " n=" << n;
        EXPECT_NEAR(k->dot_f32(row.values.data(), x.data(), n), exact.value, exact.tolerance)
            << k->name << " dot_f32 n=" << n;
      }
    }
  }
}

}  // namespace
}  // namespace corva::asr
