/*
 * Computes inner products of stored weight rows with float activation rows using AVX2, FMA and
 * F16C. Float weights are multiplied directly; quantised rows are decoded block by block, with the
 * minimum or offset folded in through precomputed sums of x. The one-row and batch entry points
 * both end in dot_row_group, which picks the kernel by weight type at compile time. Callers must
 * supply block sums for the 4- and 5-bit types; the float types and Q8_0 do not read them. On
 * other architectures only an empty fill function remains.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "asr/kernels/fp16.hpp"
#include "asr/kernels/dot_kernels.hpp"
#include "asr/kernels/prefetch.hpp"

#if defined(__x86_64__)
#include "asr/kernels/simd_avx2.hpp"

namespace corva::asr {
namespace {

using avx2::half_at;
using avx2::hsum;

// Byte k of entry b is 0x10 when bit k of b is set: the fifth bit of 5-bit quants.
const std::array<std::uint64_t, 256> kHighBitBytes = [] {
  std::array<std::uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    for (int k = 0; k < 8; ++k) {
      // For b = 5, bits 0 and 2 set bytes 0 and 2, giving 0x100010.
      if ((b >> k) & 1) t[b] |= std::uint64_t{0x10} << (8 * k);
    }
  }
  return t;
}();

// Four separate accumulators let the fused adds overlap instead of each waiting for the last. With
// n = 45, one step takes 32 elements, one single vector takes 8, and the scalar loop takes the
// last 5.
CORVA_AVX2 float dot_f32(const float* a, const float* b, std::int64_t n) {
  __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
  __m256 acc2 = _mm256_setzero_ps(), acc3 = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 32 <= n; i += 32) {
    acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
    acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
    acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
  }
  for (; i + 8 <= n; i += 8) acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
  float sum = hsum(_mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3)));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Eight quant bytes as floats, signed or not.
CORVA_AVX2 __m256 widen(__m128i v, bool is_signed) {
  return _mm256_cvtepi32_ps(is_signed ? _mm256_cvtepi8_epi32(v) : _mm256_cvtepu8_epi32(v));
}

// A quantised block's 32 weights as two 16-byte halves (Q8_0's signed bytes; the 4- and 5-bit forms'
// unsigned values, fifth bit included), and the factor of the block's Σx that its minimum or its offset
// adds (0 for Q8_0).
struct BlockQuants {
  // Elements 0..15 are in lo and 16..31 in hi, one byte each.
  __m128i lo, hi;
  float shift_scale;
};

CORVA_AVX2 inline BlockQuants block_quants(GgmlType type, const std::byte* p, __m128i mask) {
  BlockQuants q{};
  if (type == GgmlType::Q8_0) {
    // Q8_0 is a 2-byte scale followed by 32 signed bytes. shift_scale stays 0 from the value
    // initialisation above.
    std::memcpy(&q.lo, p + 2, 16);
    std::memcpy(&q.hi, p + 18, 16);
    return q;
  }
  const bool has_min = type == GgmlType::Q4_1 || type == GgmlType::Q5_1;
  const bool five_bit = type == GgmlType::Q5_0 || type == GgmlType::Q5_1;
  // The nibbles follow the scale, the minimum if there is one, and the four bytes of fifth bits if
  // there are any: offset 2 for Q4_0, 4 for Q4_1, 6 for Q5_0 and 8 for Q5_1.
  const int qs_offset = (has_min ? 4 : 2) + (five_bit ? 4 : 0);
  __m128i qs;
  std::memcpy(&qs, p + qs_offset, 16);
  q.lo = _mm_and_si128(qs, mask);
  // The shift works on 16-bit lanes, so bits of the neighbouring byte slide in and the mask has to
  // remove them. A byte 0xB7 gives 7 in lo and 11 in hi.
  q.hi = _mm_and_si128(_mm_srli_epi16(qs, 4), mask);
  if (five_bit) {
    std::uint32_t qh;
    std::memcpy(&qh, p + (has_min ? 4 : 2), 4);
    // _mm_set_epi64x takes its upper half first, so bits 8..15 of qh come before bits 0..7 here.
    q.lo = _mm_or_si128(q.lo, _mm_set_epi64x(static_cast<long long>(kHighBitBytes[(qh >> 8) & 255]),
                                             static_cast<long long>(kHighBitBytes[qh & 255])));
    q.hi = _mm_or_si128(q.hi, _mm_set_epi64x(static_cast<long long>(kHighBitBytes[qh >> 24]),
                                             static_cast<long long>(kHighBitBytes[(qh >> 16) & 255])));
  }
  const float offset = five_bit ? -16.0f : -8.0f;
  // Since Σ d·(q - 8)·x = d·Σ q·x - 8·d·Σx, the offset need not be subtracted from each quant.
  // With d = 0.5 a Q4_0 block adds -4·Σx; types with a minimum m add m·Σx.
  q.shift_scale = has_min ? half_at(p + 2) : offset * half_at(p);
  return q;
}

// The row products of one stored weight row with K activation rows (row k at x + k·n, its block sums at
// sums + k·(n / 32)): the weights are loaded and decoded once, and every row's accumulators take the
// operations of the one-row form (K = 1) in its order, so each row's product is the one it has alone.
template <int K>
CORVA_AVX2 void dot_f32_rows(const std::byte* row, const float* x, std::int64_t n, float* out) {
  const auto* w = reinterpret_cast<const unsigned char*>(row);
  // With K = 4 these are eight accumulators, which fit in the sixteen AVX2 registers beside the
  // two weight vectors.
  __m256 acc0[K], acc1[K];
  for (int k = 0; k < K; ++k) acc0[k] = acc1[k] = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256 w0, w1;
    std::memcpy(&w0, w + 4 * i, 32);
    std::memcpy(&w1, w + 4 * i + 32, 32);
    for (int k = 0; k < K; ++k) {
      acc0[k] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + k * n + i), acc0[k]);
      acc1[k] = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + k * n + i + 8), acc1[k]);
    }
  }
  for (int k = 0; k < K; ++k) {
    float sum = hsum(_mm256_add_ps(acc0[k], acc1[k]));
    // At most 15 elements are left; memcpy reads each weight because the row may have any
    // alignment.
    for (std::int64_t j = i; j < n; ++j) {
      float v;
      std::memcpy(&v, w + 4 * j, 4);
      sum += v * x[k * n + j];
    }
    out[k] = sum;
  }
}

// Same scheme as dot_f32_rows, with each half-precision weight widened to a float before use. The
// tail reads single halves, so nothing past element n - 1 is loaded.
template <int K>
CORVA_AVX2 void dot_f16_rows(const std::byte* row, const float* x, std::int64_t n, float* out) {
  __m256 acc0[K], acc1[K];
  for (int k = 0; k < K; ++k) acc0[k] = acc1[k] = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    stream_ahead(row + 2 * i);
    const __m256 w0 = avx2::load8_halves(row + 2 * i), w1 = avx2::load8_halves(row + 2 * i + 16);
    for (int k = 0; k < K; ++k) {
      acc0[k] = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + k * n + i), acc0[k]);
      acc1[k] = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + k * n + i + 8), acc1[k]);
    }
  }
  for (int k = 0; k < K; ++k) {
    float sum = hsum(_mm256_add_ps(acc0[k], acc1[k]));
    for (std::int64_t j = i; j < n; ++j) sum += half_at(row + 2 * j) * x[k * n + j];
    out[k] = sum;
  }
}

// Σ w·x over one block of 32 weights, given as four widened vectors.
CORVA_AVX2_INLINE __m256 widened_block_dot(const __m256 (&w)[4], const float* x) {
  __m256 acc = _mm256_mul_ps(w[0], _mm256_loadu_ps(x));
  acc = _mm256_fmadd_ps(w[1], _mm256_loadu_ps(x + 8), acc);
  acc = _mm256_fmadd_ps(w[2], _mm256_loadu_ps(x + 16), acc);
  acc = _mm256_fmadd_ps(w[3], _mm256_loadu_ps(x + 24), acc);
  return acc;
}

// widen converts only the low 8 bytes of its input, hence the byte shifts. w[0] to w[3] hold
// elements 0, 8, 16 and 24 onwards, the order widened_block_dot expects.
CORVA_AVX2_INLINE void widen_block(__m128i lo, __m128i hi, bool is_signed, __m256 (&w)[4]) {
  w[0] = widen(lo, is_signed);
  w[1] = widen(_mm_srli_si128(lo, 8), is_signed);
  w[2] = widen(hi, is_signed);
  w[3] = widen(_mm_srli_si128(hi, 8), is_signed);
}

// n must be a multiple of 32, as n / 32 would drop a remainder. Each block's Σ q·x is formed first
// and multiplied by the scale d once, while the minimum or offset part gathers in a scalar per
// activation row.
template <int K>
CORVA_AVX2 void dot_quant_rows(GgmlType type, const std::byte* row, const float* x, const float* sums, std::int64_t n,
                               float* out) {
  const __m128i mask = _mm_set1_epi8(0x0f);
  const int block_bytes = type_info(type).block_bytes;
  const std::int64_t n_blocks = n / 32;
  __m256 acc[K];
  float shift[K];
  for (int k = 0; k < K; ++k) {
    acc[k] = _mm256_setzero_ps();
    shift[k] = 0.0f;
  }
  __m256 w[4];
  for (std::int64_t b = 0; b < n_blocks; ++b) {
    const std::byte* p = row + b * block_bytes;
    stream_ahead(p);
    const BlockQuants q = block_quants(type, p, mask);
    const bool is_signed = type == GgmlType::Q8_0;
    widen_block(q.lo, q.hi, is_signed, w);
    const __m256 d = _mm256_set1_ps(half_at(p));
    for (int k = 0; k < K; ++k) {
      acc[k] = _mm256_fmadd_ps(d, widened_block_dot(w, x + k * n + b * 32), acc[k]);
      // The sums are laid out as n_blocks values per activation row. Q8_0 skips this line, so its
      // sums pointer may be null.
      if (!is_signed) shift[k] += q.shift_scale * sums[k * n_blocks + b];
    }
  }
  for (int k = 0; k < K; ++k) out[k] = hsum(acc[k]) + shift[k];
}

// The branches are resolved at compile time, so each instantiation holds just one kernel. Only the
// quantised branch passes the sums on.
template <GgmlType T, int K>
void dot_row_group(const std::byte* row, const float* x, const float* sums, std::int64_t n, float* out) {
  if constexpr (T == GgmlType::F32) {
    dot_f32_rows<K>(row, x, n, out);
  } else if constexpr (T == GgmlType::F16) {
    dot_f16_rows<K>(row, x, n, out);
  } else {
    dot_quant_rows<K>(T, row, x, sums, n, out);
  }
}

// Activation rows taken together at most: their accumulators stay in registers.
constexpr int kBatchRows = 4;

}  // namespace

template <GgmlType T>
float dot_row_avx2(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n) {
  float out;
  dot_row_group<T, 1>(row, x, x_block_sums, n, &out);
  return out;
}

// The one-row kernel is a template argument, so the call target is fixed at compile time.
template <GgmlType T>
void dot_rows_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                   const float* x_block_sums, std::int64_t n, float* out) {
  dot_rows_one_by_one<dot_row_avx2<T>>(rows, stride, count, x, x_block_sums, n, out);
}

// Activation rows go in groups of up to four, and each group passes over all weight rows: n_x = 10
// gives groups of 4, 4 and 2. The product of weight row r with activation row k lands in
// out[k·ld_out + r].
template <GgmlType T>
void dot_rows_batch_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x, int n_x,
                         const float* x_block_sums, std::int64_t n, float* out, std::int64_t ld_out) {
  // dot_quant_rows steps through the sums by n / 32, so kSumBlock must be 32 for the two layouts
  // to agree.
  const std::int64_t sums_per_row = n / kSumBlock;
  for (int first = 0; first < n_x; first += kBatchRows) {
    const int group = std::min(kBatchRows, n_x - first);
    const float* xg = x + first * n;
    // A null pointer is passed on as null rather than offset, for the types that need no sums.
    const float* sg = x_block_sums ? x_block_sums + first * sums_per_row : nullptr;
    for (std::int64_t r = 0; r < count; ++r) {
      const std::byte* row = rows + static_cast<std::size_t>(r) * stride;
      float dots[kBatchRows];
      // K is a template parameter, so the run-time group size has to be mapped to an
      // instantiation; the default case is a full group of 4.
      switch (group) {
        case 1: dot_row_group<T, 1>(row, xg, sg, n, dots); break;
        case 2: dot_row_group<T, 2>(row, xg, sg, n, dots); break;
        case 3: dot_row_group<T, 3>(row, xg, sg, n, dots); break;
        default: dot_row_group<T, 4>(row, xg, sg, n, dots); break;
      }
      // Only the first `group` entries of dots have been written.
      for (int k = 0; k < group; ++k) out[(first + k) * ld_out + r] = dots[k];
    }
  }
}

#define CORVA_INSTANTIATE(T)                                                                                         \
  template float dot_row_avx2<T>(const std::byte*, const float*, const float*, std::int64_t);                        \
  template void dot_rows_avx2<T>(const std::byte*, std::size_t, std::int64_t, const float*, const float*,            \
                                 std::int64_t, float*);                                                              \
  template void dot_rows_batch_avx2<T>(const std::byte*, std::size_t, std::int64_t, const float*, int, const float*, \
                                       std::int64_t, float*, std::int64_t);
// The templates are defined in this source file, so other translation units can link only to the
// types instantiated here.
CORVA_WEIGHT_TYPES(CORVA_INSTANTIATE)
#undef CORVA_INSTANTIATE

void fill_avx2_dots(KernelSet& set) {
  // Sets these two entries and leaves the rest of the set as it was.
  set.dot_f32 = dot_f32;
  set.quantize_q8 = quantize_q8_avx2;
}

}  // namespace corva::asr

#else

namespace corva::asr {
// Gives other architectures the same symbol to link against and leaves the set unchanged.
void fill_avx2_dots(KernelSet&) {}
}  // namespace corva::asr

#endif
