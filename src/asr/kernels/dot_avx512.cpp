#include <algorithm>
#include <cstring>

#include "asr/kernels/dot_kernels.hpp"
#include "asr/kernels/prefetch.hpp"

#if defined(__x86_64__)
#include "asr/kernels/simd_avx512.hpp"

namespace corva::asr {
namespace {

using avx512::lane_mask;

CORVA_AVX512_INLINE __m512 add4(__m512 a, __m512 b, __m512 c, __m512 d) {
  return _mm512_add_ps(_mm512_add_ps(a, b), _mm512_add_ps(c, d));
}

// The products of one weight row with K activation rows (row k at x + k·n, its block sums at
// sums + k·(n / 32)) before their horizontal sums: Σ lanes[k] + extra[k]. The weights are loaded and
// decoded once; each activation row's accumulators take the operations of the one-row form (K = 1) in
// its order, so every row's product is bit for bit the one it has alone.
template <int K>
struct RowSums {
  __m512 lanes[K];
  float extra[K];
};

// 16 elements of a float row from element i on; with a mask, only its lanes are read (the rest are 0).
template <GgmlType T>
CORVA_AVX512_INLINE __m512 weights_at(const std::byte* row, std::int64_t i) {
  if constexpr (T == GgmlType::F32) {
    return _mm512_loadu_ps(row + 4 * i);
  } else {
    return avx512::load16_halves(row + 2 * i);
  }
}
template <GgmlType T>
CORVA_AVX512_INLINE __m512 weights_at(const std::byte* row, std::int64_t i, __mmask16 m) {
  if constexpr (T == GgmlType::F32) {
    return _mm512_maskz_loadu_ps(m, row + 4 * i);
  } else {
    return avx512::load16_halves(reinterpret_cast<const std::uint16_t*>(row + 2 * i), m);
  }
}

// Float rows: four accumulators over 64-element steps, then single vectors, then a masked tail.
template <GgmlType T, int K>
CORVA_AVX512_INLINE RowSums<K> float_row(const std::byte* row, const float* x, std::int64_t n) {
  constexpr int kElemBytes = T == GgmlType::F32 ? 4 : 2;
  __m512 acc0[K], acc1[K], acc2[K], acc3[K];
  for (int k = 0; k < K; ++k) acc0[k] = acc1[k] = acc2[k] = acc3[k] = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    for (int line = 0; line < kElemBytes; ++line) stream_ahead(row + kElemBytes * i + 64 * line);
    const __m512 w0 = weights_at<T>(row, i), w1 = weights_at<T>(row, i + 16);
    const __m512 w2 = weights_at<T>(row, i + 32), w3 = weights_at<T>(row, i + 48);
    for (int k = 0; k < K; ++k) {
      const float* xk = x + k * n + i;
      acc0[k] = _mm512_fmadd_ps(w0, _mm512_loadu_ps(xk), acc0[k]);
      acc1[k] = _mm512_fmadd_ps(w1, _mm512_loadu_ps(xk + 16), acc1[k]);
      acc2[k] = _mm512_fmadd_ps(w2, _mm512_loadu_ps(xk + 32), acc2[k]);
      acc3[k] = _mm512_fmadd_ps(w3, _mm512_loadu_ps(xk + 48), acc3[k]);
    }
  }
  for (; i + 16 <= n; i += 16) {
    const __m512 w = weights_at<T>(row, i);
    for (int k = 0; k < K; ++k) acc0[k] = _mm512_fmadd_ps(w, _mm512_loadu_ps(x + k * n + i), acc0[k]);
  }
  if (i < n) {
    const __mmask16 m = lane_mask(n - i);
    const __m512 w = weights_at<T>(row, i, m);
    for (int k = 0; k < K; ++k) acc1[k] = _mm512_fmadd_ps(w, _mm512_maskz_loadu_ps(m, x + k * n + i), acc1[k]);
  }
  RowSums<K> s;
  for (int k = 0; k < K; ++k) {
    s.lanes[k] = add4(acc0[k], acc1[k], acc2[k], acc3[k]);
    s.extra[k] = 0.0f;
  }
  return s;
}

CORVA_AVX512 float dot_f32(const float* a, const float* b, std::int64_t n) {
  return _mm512_reduce_add_ps(float_row<GgmlType::F32, 1>(reinterpret_cast<const std::byte*>(a), b, n).lanes[0]);
}

// Byte positions inside a 32-element block. Types without a minimum subtract `offset` from their quants.
template <GgmlType T>
struct Layout;
template <>
struct Layout<GgmlType::Q4_0> {
  static constexpr int bytes = 18, qs = 2, qh = -1, offset = 8;
};
template <>
struct Layout<GgmlType::Q4_1> {
  static constexpr int bytes = 20, qs = 4, qh = -1, offset = 0;
};
template <>
struct Layout<GgmlType::Q5_0> {
  static constexpr int bytes = 22, qs = 6, qh = 2, offset = 16;
};
template <>
struct Layout<GgmlType::Q5_1> {
  static constexpr int bytes = 24, qs = 8, qh = 4, offset = 0;
};

template <GgmlType T>
constexpr bool kHasMin = Layout<T>::offset == 0;

// The 32 quants of a 4- or 5-bit block as exact int32 lanes, the offset already subtracted: elements 0..15
// from the low nibbles, 16..31 from the high nibbles. The quants are put together as 32 bytes, where the
// fifth bits (bit j of qh for element j) come in through one byte mask register, and widened last.
template <GgmlType T>
CORVA_AVX512_INLINE void nibble_quants(const std::byte* p, __m512i& lo, __m512i& hi) {
  using L = Layout<T>;
  // The 16 quant bytes twice, the upper copy shifted down a nibble: byte j holds element j's nibble.
  const __m256i twice = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + L::qs)));
  __m256i q8 = _mm256_and_si256(_mm256_mask_srli_epi16(twice, 0xff00, twice, 4), _mm256_set1_epi8(0x0f));
  if constexpr (L::qh >= 0) {
    __mmask32 qh;
    std::memcpy(&qh, p + L::qh, 4);
    if constexpr (L::offset != 0) {
      // q − 16 as a signed byte: the nibble with the high bits set (nibble − 16) where the fifth bit is
      // clear, the nibble itself where it is set.
      q8 = _mm256_mask_mov_epi8(_mm256_or_si256(q8, _mm256_set1_epi8(static_cast<char>(0xf0))), qh, q8);
    } else {
      q8 = _mm256_mask_add_epi8(q8, qh, q8, _mm256_set1_epi8(0x10));
    }
  } else if constexpr (L::offset != 0) {
    q8 = _mm256_sub_epi8(q8, _mm256_set1_epi8(static_cast<char>(L::offset)));
  }
  const __m128i lo8 = _mm256_castsi256_si128(q8), hi8 = _mm256_extracti128_si256(q8, 1);
  if constexpr (L::offset != 0) {
    lo = _mm512_cvtepi8_epi32(lo8);
    hi = _mm512_cvtepi8_epi32(hi8);
  } else {
    lo = _mm512_cvtepu8_epi32(lo8);
    hi = _mm512_cvtepu8_epi32(hi8);
  }
}

// acc[k] += d·(q·x_k) lane-wise; for the types with a minimum m, shift[k] += m·Σx_k in its second lane.
// `x` and `x_sum` point at the block's place in activation row 0.
template <GgmlType T, int K>
CORVA_AVX512_INLINE void nibble_block(const std::byte* p, const float* x, const float* x_sum, std::int64_t n,
                                      __m512 (&acc)[K], __m128 (&shift)[K]) {
  std::uint32_t dm;
  std::memcpy(&dm, p, 4);
  const __m128 scales = _mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(dm)));  // d, and m when there is one
  __m512i lo, hi;
  nibble_quants<T>(p, lo, hi);
  const __m512 w_lo = _mm512_cvtepi32_ps(lo), w_hi = _mm512_cvtepi32_ps(hi);
  const __m512 d = _mm512_broadcastss_ps(scales);
  for (int k = 0; k < K; ++k) {
    const float* xk = x + k * n;
    __m512 t = _mm512_mul_ps(w_lo, _mm512_loadu_ps(xk));
    t = _mm512_fmadd_ps(w_hi, _mm512_loadu_ps(xk + 16), t);
    acc[k] = _mm512_fmadd_ps(d, t, acc[k]);
    if constexpr (kHasMin<T>) shift[k] = _mm_fmadd_ps(scales, _mm_broadcast_ss(x_sum + k * (n / 32)), shift[k]);
  }
}

template <GgmlType T, int K>
CORVA_AVX512_INLINE RowSums<K> nibble_row(const std::byte* row, const float* x, const float* sums, std::int64_t n) {
  using L = Layout<T>;
  const std::int64_t blocks = n / 32;
  __m512 acc0[K], acc1[K];
  __m128 shift0[K], shift1[K];
  for (int k = 0; k < K; ++k) {
    acc0[k] = acc1[k] = _mm512_setzero_ps();
    shift0[k] = shift1[k] = _mm_setzero_ps();
  }
  std::int64_t b = 0;
  for (; b + 2 <= blocks; b += 2) {
    stream_ahead(row + b * L::bytes);
    nibble_block<T, K>(row + b * L::bytes, x + b * 32, sums + b, n, acc0, shift0);
    nibble_block<T, K>(row + (b + 1) * L::bytes, x + (b + 1) * 32, sums + b + 1, n, acc1, shift1);
  }
  if (b < blocks) nibble_block<T, K>(row + b * L::bytes, x + b * 32, sums + b, n, acc0, shift0);
  RowSums<K> s;
  for (int k = 0; k < K; ++k) {
    s.lanes[k] = _mm512_add_ps(acc0[k], acc1[k]);
    s.extra[k] = _mm_cvtss_f32(_mm_movehdup_ps(_mm_add_ps(shift0[k], shift1[k])));
  }
  return s;
}

template <int K>
CORVA_AVX512_INLINE void q8_block(const std::byte* p, const float* x, std::int64_t n, __m512 (&acc)[K]) {
  std::uint16_t d;
  std::memcpy(&d, p, 2);
  const __m512 w0 = _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2))));
  const __m512 w1 = _mm512_cvtepi32_ps(_mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 18))));
  const __m512 scale = _mm512_set1_ps(_cvtsh_ss(d));
  for (int k = 0; k < K; ++k) {
    const float* xk = x + k * n;
    const __m512 t = _mm512_mul_ps(w0, _mm512_loadu_ps(xk));
    acc[k] = _mm512_fmadd_ps(scale, _mm512_fmadd_ps(w1, _mm512_loadu_ps(xk + 16), t), acc[k]);
  }
}

template <int K>
CORVA_AVX512_INLINE RowSums<K> q8_0_row(const std::byte* row, const float* x, std::int64_t n) {
  const std::int64_t blocks = n / 32;
  __m512 acc0[K], acc1[K];
  for (int k = 0; k < K; ++k) acc0[k] = acc1[k] = _mm512_setzero_ps();
  std::int64_t b = 0;
  for (; b + 2 <= blocks; b += 2) {
    stream_ahead(row + b * 34);
    stream_ahead(row + b * 34 + 64);
    q8_block<K>(row + b * 34, x + b * 32, n, acc0);
    q8_block<K>(row + (b + 1) * 34, x + (b + 1) * 32, n, acc1);
  }
  if (b < blocks) q8_block<K>(row + b * 34, x + b * 32, n, acc0);
  RowSums<K> s;
  for (int k = 0; k < K; ++k) {
    s.lanes[k] = _mm512_add_ps(acc0[k], acc1[k]);
    s.extra[k] = 0.0f;
  }
  return s;
}

// The row products of each element type.
template <GgmlType T, int K>
CORVA_AVX512_INLINE RowSums<K> row_sums(const std::byte* row, const float* x, const float* sums, std::int64_t n) {
  if constexpr (T == GgmlType::F32 || T == GgmlType::F16) {
    return float_row<T, K>(row, x, n);
  } else if constexpr (T == GgmlType::Q8_0) {
    return q8_0_row<K>(row, x, n);
  } else {
    return nibble_row<T, K>(row, x, sums, n);
  }
}

// Lane i of the result is Σ lanes of v[i]: four rounds of pairwise shuffles and adds, then one permute.
CORVA_AVX512_INLINE __m512 sum_lanes16(const __m512 v[16]) {
  __m512 s1[8], s2[4], s3[2];
  for (int i = 0; i < 8; ++i) {  // 128-bit chunks: rows 2i, 2i, 2i+1, 2i+1
    const __m512 a = v[2 * i], b = v[2 * i + 1];
    s1[i] = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                          _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
  }
  for (int i = 0; i < 4; ++i) {  // chunks: rows 4i, 4i+1, 4i+2, 4i+3
    const __m512 a = s1[2 * i], b = s1[2 * i + 1];
    s2[i] = _mm512_add_ps(_mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm512_shuffle_f32x4(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (int i = 0; i < 2; ++i) {  // chunk k: rows 8i+k, 8i+k, 8i+4+k, 8i+4+k
    const __m512 a = s2[2 * i], b = s2[2 * i + 1];
    s3[i] = _mm512_add_ps(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                          _mm512_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
  }
  // Lane 4k + j holds row 4j + k.
  const __m512 s4 = _mm512_add_ps(_mm512_shuffle_ps(s3[0], s3[1], _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm512_shuffle_ps(s3[0], s3[1], _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm512_permutexvar_ps(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), s4);
}

template <GgmlType T>
CORVA_AVX512 float one_row(const std::byte* row, const float* x, const float* sums, std::int64_t n) {
  const RowSums<1> s = row_sums<T, 1>(row, x, sums, n);
  return _mm512_reduce_add_ps(s.lanes[0]) + s.extra[0];
}

// Below, out[k·ld_out + r] takes the product of weight row r (at rows + r·stride) with activation row k.

// Each row's horizontal sums taken alone.
template <GgmlType T, int K>
CORVA_AVX512 void each_row(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                           const float* sums, std::int64_t n, float* out, std::int64_t ld_out) {
  for (std::int64_t r = 0; r < count; ++r) {
    const RowSums<K> s = row_sums<T, K>(rows + static_cast<std::size_t>(r) * stride, x, sums, n);
    for (int k = 0; k < K; ++k) out[k * ld_out + r] = _mm512_reduce_add_ps(s.lanes[k]) + s.extra[k];
  }
}

// Rows one after another (each streamed whole, as the prefetchers like it), their horizontal sums taken
// sixteen at a time; the rows past the last sixteen alone.
template <GgmlType T, int K>
CORVA_AVX512 void many_rows(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                            const float* sums, std::int64_t n, float* out, std::int64_t ld_out) {
  std::int64_t r = 0;
  for (; r + 16 <= count; r += 16) {
    __m512 lanes[K][16];
    alignas(64) float extra[K][16];
    for (int i = 0; i < 16; ++i) {
      const RowSums<K> s = row_sums<T, K>(rows + static_cast<std::size_t>(r + i) * stride, x, sums, n);
      for (int k = 0; k < K; ++k) {
        lanes[k][i] = s.lanes[k];
        extra[k][i] = s.extra[k];
      }
    }
    for (int k = 0; k < K; ++k)
      _mm512_storeu_ps(out + k * ld_out + r, _mm512_add_ps(sum_lanes16(lanes[k]), _mm512_load_ps(extra[k])));
  }
  if (r < count)
    each_row<T, K>(rows + static_cast<std::size_t>(r) * stride, stride, count - r, x, sums, n, out + r, ld_out);
}

template <GgmlType T, int K>
void row_products(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x, const float* sums,
                  std::int64_t n, float* out, std::int64_t ld_out) {
  if constexpr (T == GgmlType::F32 || T == GgmlType::F16) {
    // Float rows stream faster alone; their horizontal sums are a small share of the work.
    each_row<T, K>(rows, stride, count, x, sums, n, out, ld_out);
  } else {
    many_rows<T, K>(rows, stride, count, x, sums, n, out, ld_out);
  }
}

// Activation rows taken together at most: their accumulators stay in registers.
constexpr int kBatchRows = 5;

// row_products for a group of 1..kBatchRows activation rows.
template <GgmlType T, int K = 1>
void row_products_of_group(int group, const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                           const float* sums, std::int64_t n, float* out, std::int64_t ld_out) {
  if constexpr (K < kBatchRows) {
    if (group > K) {
      row_products_of_group<T, K + 1>(group, rows, stride, count, x, sums, n, out, ld_out);
      return;
    }
  }
  row_products<T, K>(rows, stride, count, x, sums, n, out, ld_out);
}

}  // namespace

template <GgmlType T>
float dot_row_avx512(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n) {
  return one_row<T>(row, x, x_block_sums, n);
}

template <GgmlType T>
void dot_rows_avx512(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                     const float* x_block_sums, std::int64_t n, float* out) {
  row_products<T, 1>(rows, stride, count, x, x_block_sums, n, out, 0);
}

template <GgmlType T>
void dot_rows_batch_avx512(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x, int n_x,
                           const float* x_block_sums, std::int64_t n, float* out, std::int64_t ld_out) {
  const std::int64_t sums_per_row = n / kSumBlock;
  for (int first = 0; first < n_x; first += kBatchRows) {
    const float* sums = x_block_sums ? x_block_sums + first * sums_per_row : nullptr;
    row_products_of_group<T>(std::min(kBatchRows, n_x - first), rows, stride, count, x + first * n, sums, n,
                             out + first * ld_out, ld_out);
  }
}

#define CORVA_INSTANTIATE(T)                                                                                           \
  template float dot_row_avx512<T>(const std::byte*, const float*, const float*, std::int64_t);                        \
  template void dot_rows_avx512<T>(const std::byte*, std::size_t, std::int64_t, const float*, const float*,            \
                                   std::int64_t, float*);                                                              \
  template void dot_rows_batch_avx512<T>(const std::byte*, std::size_t, std::int64_t, const float*, int, const float*, \
                                         std::int64_t, float*, std::int64_t);
CORVA_WEIGHT_TYPES(CORVA_INSTANTIATE)
#undef CORVA_INSTANTIATE

void fill_avx512_dots(KernelSet& set) {
  set.dot_f32 = dot_f32;
  set.quantize_q8 = quantize_q8_avx2;
}

}  // namespace corva::asr

#else

namespace corva::asr {
void fill_avx512_dots(KernelSet&) {}
}  // namespace corva::asr

#endif
