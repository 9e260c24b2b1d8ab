// Products with stored weight rows (f16 and block formats) decoded into the panels, and the row decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "asr/kernels/gemm/gemm.hpp"
#include "asr/gemm_test_support.hpp"

namespace corva::asr::gemm {
namespace {

using testing::available_kernel_sets;
using testing::random_floats;
using testing::reference_gemm;
using testing::SpawningRunner;

// Halves with exponents kept moderate so products stay finite: sign, exponent 8…17, random mantissa.
std::uint16_t random_half(std::mt19937& rng) {
  const auto sign = static_cast<std::uint16_t>((rng() & 1u) << 15);
  // Exponents 8 to 17 less the bias of 15 give powers from 2^-7 to 2^2, so magnitudes run from
  // 0.0078125 to just under 8.
  const auto exp = static_cast<std::uint16_t>(8 + rng() % 10);
  return static_cast<std::uint16_t>(sign | (exp << 10) | (rng() & 0x3ffu));
}

// Exact value of a half without subnormals or specials (the data above has none).
double half_value(std::uint16_t h) {
  // Restores the implicit leading one over the 10 stored mantissa bits. For example 0x3C00 has
  // exponent 15 and mantissa 0, giving 1.0, and 0xC000 gives -2.0.
  const double mant = 1.0 + (h & 0x3ff) / 1024.0;
  const double v = std::ldexp(mant, ((h >> 10) & 0x1f) - 15);
  return (h & 0x8000) ? -v : v;
}

// Joins the bytes low first, so p needs no alignment.
std::uint16_t half_of(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// One stored row of `k` elements: random scales as valid halves, random quant bytes.
std::vector<std::uint8_t> random_row(GgmlType f, std::int64_t k, std::mt19937& rng) {
  const int bytes = type_info(f).block_bytes, elems = type_info(f).block_elems;
  // k must be a multiple of the format's block size, since the division would drop a partial
  // block.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(k / elems * bytes));
  // Fills everything with noise first, then overwrites the scales below: arbitrary bits there
  // could form an infinity or NaN and make every comparison in the block meaningless.
  for (auto& b : row) b = static_cast<std::uint8_t>(rng());
  auto put_half = [&](std::size_t at) {
    const std::uint16_t h = random_half(rng);
    row[at] = static_cast<std::uint8_t>(h & 0xff);
    row[at + 1] = static_cast<std::uint8_t>(h >> 8);
  };
  if (f == GgmlType::F32) {
    // Arbitrary bytes could also be NaN as 32-bit floats, so this format takes drawn values in
    // place of the noise.
    const auto v = random_floats(static_cast<std::size_t>(k), rng());
    std::memcpy(row.data(), v.data(), row.size());
  } else if (f == GgmlType::F16) {
    for (std::int64_t i = 0; i < k; ++i) put_half(static_cast<std::size_t>(2 * i));
  } else {
    // These two formats keep a second half, the minimum, at offset 2. In the other block formats
    // that offset already holds quant data, which must stay random.
    const bool has_min = f == GgmlType::Q4_1 || f == GgmlType::Q5_1;
    for (std::int64_t blk = 0; blk < k / 32; ++blk) {
      put_half(static_cast<std::size_t>(blk * bytes));
      if (has_min) put_half(static_cast<std::size_t>(blk * bytes + 2));
    }
  }
  return row;
}

// Element e of a stored row, straight from the block layouts.
double reference_element(GgmlType f, const std::uint8_t* row, std::int64_t e) {
  if (f == GgmlType::F32) {
    float v;
    std::memcpy(&v, row + 4 * e, 4);
    return v;
  }
  if (f == GgmlType::F16) return half_value(half_of(row + 2 * e));
  // Element 70, for example, sits in block 2 at position 6.
  const std::uint8_t* blk = row + (e / 32) * type_info(f).block_bytes;
  const int j = static_cast<int>(e % 32);
  const double d = half_value(half_of(blk));
  // The first 16 elements take the low nibbles of the 16 bytes and the next 16 take the high
  // nibbles, so element 20 is the high nibble of byte 4.
  auto nibble = [](const std::uint8_t* qs, int j) { return j < 16 ? qs[j] & 15 : qs[j - 16] >> 4; };
  // The fifth bits are packed one per element, lowest bit first. Element 20 uses bit 4 of byte 2,
  // and the shift gives it the weight 16 above the nibble.
  auto fifth = [](const std::uint8_t* qh, int j) { return ((qh[j / 8] >> (j % 8)) & 1) << 4; };
  switch (f) {
    // Formats without a minimum are centred by an offset: 4-bit values 0 to 15 become -8 to 7, and
    // 5-bit values 0 to 31 become -16 to 15. Those with a minimum stay unsigned and add it after
    // scaling.
    case GgmlType::Q4_0: return (nibble(blk + 2, j) - 8) * d;
    case GgmlType::Q4_1: return nibble(blk + 4, j) * d + half_value(half_of(blk + 2));
    case GgmlType::Q5_0: return ((nibble(blk + 6, j) | fifth(blk + 2, j)) - 16) * d;
    case GgmlType::Q5_1: return (nibble(blk + 8, j) | fifth(blk + 4, j)) * d + half_value(half_of(blk + 2));
    // The cast makes the byte signed before scaling, so 0xFF counts as -1 and not 255.
    case GgmlType::Q8_0: return static_cast<std::int8_t>(blk[2 + j]) * d;
    default: return 0.0;
  }
}

struct FormatCase {
  GgmlType format;
  const char* name;
};

const FormatCase kFormats[] = {{GgmlType::F32, "f32"},   {GgmlType::F16, "f16"},   {GgmlType::Q4_0, "q4_0"},
                               {GgmlType::Q4_1, "q4_1"}, {GgmlType::Q5_0, "q5_0"}, {GgmlType::Q5_1, "q5_1"},
                               {GgmlType::Q8_0, "q8_0"}};

// The support check comes first because running a decoder built for a missing instruction set
// would stop the test program with an illegal instruction.
std::vector<RowDecoder> available_decoders(GgmlType f) {
  std::vector<RowDecoder> d;
  for (Isa isa : {Isa::Portable, Isa::Avx2, Isa::Avx512}) {
    if (isa_supported(isa)) d.push_back(weight_kernels(f, isa).decode);
  }
  return d;
}

// Tests the decoders directly, apart from any product, so a wrong element is reported by its index
// instead of as an error smeared over a sum.
TEST(GemmWeightDecode, EveryDecoderMatchesTheBlockLayouts) {
  std::mt19937 rng(42);
  for (const FormatCase& fc : kFormats) {
    const std::int64_t k = 320;
    const auto row = random_row(fc.format, k, rng);
    for (RowDecoder decode : available_decoders(fc.format)) {
      SCOPED_TRACE(fc.name);
      // A range that starts past the first block, as the K blocks of a product do.
      const std::int64_t first = 64, count = 256;
      std::vector<float> out(static_cast<std::size_t>(count));
      // The decoder gets the start of the row and the first element separately. Here it skips two
      // blocks of 32 and decodes the remaining eight, ending exactly at element 320.
      decode(reinterpret_cast<const std::byte*>(row.data()), first, count, out.data());
      for (std::int64_t i = 0; i < count; ++i) {
        const double want = reference_element(fc.format, row.data(), first + i);
        // The tiny absolute term keeps the bound above zero where the expected value is 0, as for
        // a centred quant of 0.
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], want, 1e-6 * std::fabs(want) + 1e-30) << "element " << first + i;
      }
    }
  }
}

class GemmWeights : public ::testing::TestWithParam<const KernelSet*> {};

// Each k is a multiple of 32, so stored rows hold whole blocks; 544 splits into 256 + 256 + 32.
// The generator restarts from the same seed for every kernel set, so all of them see identical
// data.
TEST_P(GemmWeights, ProductWithStoredRowsMatchesReference) {
  const KernelSet& ks = *GetParam();
  std::mt19937 rng(7);
  struct Shape {
    std::int64_t m, n, k;
  };
  // K crosses block boundaries of the packing (256) and ends on a partial block.
  const Shape shapes[] = {{1, 3, 32}, {17, 45, 288}, {40, 33, 544}};
  for (const FormatCase& fc : kFormats) {
    for (const Shape& s : shapes) {
      SCOPED_TRACE(::testing::Message() << ks.name << " " << fc.name << " m=" << s.m << " n=" << s.n << " k=" << s.k);
      std::vector<std::uint8_t> stored;
      std::size_t row_bytes = 0;
      for (std::int64_t r = 0; r < s.n; ++r) {
        const auto row = random_row(fc.format, s.k, rng);
        // Every row of one format and k has the same size, so the last value assigned serves as
        // the stride for all of them.
        row_bytes = row.size();
        stored.insert(stored.end(), row.begin(), row.end());
      }
      // Small activations keep products of large-scale weights in range.
      const auto a = random_floats(static_cast<std::size_t>(s.m * s.k), rng(), -1e-2f, 1e-2f);
      const auto bias = random_floats(static_cast<std::size_t>(s.n), rng());
      std::vector<double> ref(static_cast<std::size_t>(s.m * s.n)), mag(ref.size());
      // Stored row j supplies column j of the product, which is the transposed layout: j selects
      // the row and p the element within it.
      auto element = [&](std::int64_t p, std::int64_t j) {
        return reference_element(fc.format, stored.data() + static_cast<std::size_t>(j) * row_bytes, p);
      };
      // Beta is 0 here, so the zeros in ref do not enter the result, and GELU is off so that
      // decoding errors reach the comparison undamped.
      reference_gemm(s.m, s.n, s.k, a, element, 1.0f, 0.0f, bias.data(), false, ref, mag);

      std::vector<float> c(ref.size());
      // Three threads make the stored rows get decoded under real concurrency, even for the shape
      // with a single row of A.
      SpawningRunner runner(3);
      sgemm(s.m, s.n, s.k, a.data(), s.k,
            MatrixB::weight_rows(fc.format, reinterpret_cast<const std::byte*>(stored.data()), row_bytes), c.data(),
            s.n, Epilogue{1.0f, 0.0f, bias.data(), false}, runner, ks);
      // The error may grow with the sum of absolute products, as large weights of opposite sign
      // can cancel; the fixed 1e-6 covers outputs whose terms are all tiny.
      for (std::size_t i = 0; i < c.size(); ++i) ASSERT_NEAR(c[i], ref[i], 1e-5 * mag[i] + 1e-6) << "at " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, GemmWeights, ::testing::ValuesIn(available_kernel_sets()),
                         [](const ::testing::TestParamInfo<const KernelSet*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
}  // namespace corva::asr::gemm
