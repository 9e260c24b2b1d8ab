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

// A row's product before the horizontal sum: Σ lanes + extra.
struct RowSum {
  __m512 lanes;
  float extra;
};

CORVA_AVX512_INLINE __m512 floats_at(const std::byte* p, std::int64_t i) { return _mm512_loadu_ps(p + 4 * i); }

// Σ a·b over floats; `a` at any alignment (it may point into a mapped file).
CORVA_AVX512_INLINE __m512 float_products(const std::byte* a, const float* b, std::int64_t n) {
  __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
  __m512 acc2 = _mm512_setzero_ps(), acc3 = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    for (int line = 0; line < 4; ++line) stream_ahead(a + 4 * i + 64 * line);
    acc0 = _mm512_fmadd_ps(floats_at(a, i), _mm512_loadu_ps(b + i), acc0);
    acc1 = _mm512_fmadd_ps(floats_at(a, i + 16), _mm512_loadu_ps(b + i + 16), acc1);
    acc2 = _mm512_fmadd_ps(floats_at(a, i + 32), _mm512_loadu_ps(b + i + 32), acc2);
    acc3 = _mm512_fmadd_ps(floats_at(a, i + 48), _mm512_loadu_ps(b + i + 48), acc3);
  }
  for (; i + 16 <= n; i += 16) acc0 = _mm512_fmadd_ps(floats_at(a, i), _mm512_loadu_ps(b + i), acc0);
  if (i < n) {
    const __mmask16 m = lane_mask(n - i);
    acc1 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, a + 4 * i), _mm512_maskz_loadu_ps(m, b + i), acc1);
  }
  return add4(acc0, acc1, acc2, acc3);
}

CORVA_AVX512 float dot_f32(const float* a, const float* b, std::int64_t n) {
  return _mm512_reduce_add_ps(float_products(reinterpret_cast<const std::byte*>(a), b, n));
}

CORVA_AVX512_INLINE RowSum f32_row(const std::byte* row, const float* x, const float*, std::int64_t n) {
  return {float_products(row, x, n), 0.0f};
}

CORVA_AVX512_INLINE __m512 halves_at(const std::byte* p) { return avx512::load16_halves(p); }

CORVA_AVX512_INLINE RowSum f16_row(const std::byte* row, const float* x, const float*, std::int64_t n) {
  __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
  __m512 acc2 = _mm512_setzero_ps(), acc3 = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    stream_ahead(row + 2 * i);
    stream_ahead(row + 2 * i + 64);
    acc0 = _mm512_fmadd_ps(halves_at(row + 2 * i), _mm512_loadu_ps(x + i), acc0);
    acc1 = _mm512_fmadd_ps(halves_at(row + 2 * i + 32), _mm512_loadu_ps(x + i + 16), acc1);
    acc2 = _mm512_fmadd_ps(halves_at(row + 2 * i + 64), _mm512_loadu_ps(x + i + 32), acc2);
    acc3 = _mm512_fmadd_ps(halves_at(row + 2 * i + 96), _mm512_loadu_ps(x + i + 48), acc3);
  }
  for (; i + 16 <= n; i += 16) acc0 = _mm512_fmadd_ps(halves_at(row + 2 * i), _mm512_loadu_ps(x + i), acc0);
  if (i < n) {
    const __mmask16 m = lane_mask(n - i);
    const __m512 w = avx512::load16_halves(reinterpret_cast<const std::uint16_t*>(row + 2 * i), m);
    acc1 = _mm512_fmadd_ps(w, _mm512_maskz_loadu_ps(m, x + i), acc1);
  }
  return {add4(acc0, acc1, acc2, acc3), 0.0f};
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
// from the low nibbles, 16..31 from the high nibbles. The quants are put together as bytes, where the
// fifth bits (bit j of qh for element j) come in through byte mask registers, and widened last.
template <GgmlType T>
CORVA_AVX512_INLINE void nibble_quants(const std::byte* p, __m512i& lo, __m512i& hi) {
  using L = Layout<T>;
  const __m128i qs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + L::qs));
  const __m128i nibble = _mm_set1_epi8(0x0f);
  __m128i lo8 = _mm_and_si128(qs, nibble);
  __m128i hi8 = _mm_and_si128(_mm_srli_epi16(qs, 4), nibble);
  if constexpr (L::qh >= 0) {
    __mmask16 qh_lo, qh_hi;  // bits 0..15 and 16..31 of qh
    std::memcpy(&qh_lo, p + L::qh, 2);
    std::memcpy(&qh_hi, p + L::qh + 2, 2);
    if constexpr (L::offset != 0) {
      // q − 16 as a signed byte: the nibble with the high bits set (nibble − 16) where the fifth bit is
      // clear, the nibble itself where it is set.
      const __m128i high_ones = _mm_set1_epi8(static_cast<char>(0xf0));
      lo8 = _mm_mask_mov_epi8(_mm_or_si128(lo8, high_ones), qh_lo, lo8);
      hi8 = _mm_mask_mov_epi8(_mm_or_si128(hi8, high_ones), qh_hi, hi8);
    } else {
      const __m128i bit = _mm_set1_epi8(0x10);
      lo8 = _mm_mask_add_epi8(lo8, qh_lo, lo8, bit);
      hi8 = _mm_mask_add_epi8(hi8, qh_hi, hi8, bit);
    }
  } else if constexpr (L::offset != 0) {
    const __m128i offset = _mm_set1_epi8(static_cast<char>(L::offset));
    lo8 = _mm_sub_epi8(lo8, offset);
    hi8 = _mm_sub_epi8(hi8, offset);
  }
  if constexpr (L::offset != 0) {
    lo = _mm512_cvtepi8_epi32(lo8);
    hi = _mm512_cvtepi8_epi32(hi8);
  } else {
    lo = _mm512_cvtepu8_epi32(lo8);
    hi = _mm512_cvtepu8_epi32(hi8);
  }
}

// acc += d·(q·x) lane-wise; for the types with a minimum m, shift += m·Σx in its second lane.
template <GgmlType T>
CORVA_AVX512_INLINE void nibble_block(const std::byte* p, const float* x, const float* x_sum, __m512& acc,
                                      __m128& shift) {
  std::uint32_t dm;
  std::memcpy(&dm, p, 4);
  const __m128 scales = _mm_cvtph_ps(_mm_cvtsi32_si128(static_cast<int>(dm)));  // d, and m when there is one
  __m512i lo, hi;
  nibble_quants<T>(p, lo, hi);
  __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(lo), _mm512_loadu_ps(x));
  t = _mm512_fmadd_ps(_mm512_cvtepi32_ps(hi), _mm512_loadu_ps(x + 16), t);
  acc = _mm512_fmadd_ps(_mm512_broadcastss_ps(scales), t, acc);
  if constexpr (kHasMin<T>) shift = _mm_fmadd_ps(scales, _mm_broadcast_ss(x_sum), shift);
}

template <GgmlType T>
CORVA_AVX512_INLINE RowSum nibble_row(const std::byte* row, const float* x, const float* sums, std::int64_t n) {
  using L = Layout<T>;
  const std::int64_t blocks = n / 32;
  __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
  __m128 shift0 = _mm_setzero_ps(), shift1 = _mm_setzero_ps();
  std::int64_t b = 0;
  for (; b + 2 <= blocks; b += 2) {
    stream_ahead(row + b * L::bytes);
    nibble_block<T>(row + b * L::bytes, x + b * 32, sums + b, acc0, shift0);
    nibble_block<T>(row + (b + 1) * L::bytes, x + (b + 1) * 32, sums + b + 1, acc1, shift1);
  }
  if (b < blocks) nibble_block<T>(row + b * L::bytes, x + b * 32, sums + b, acc0, shift0);
  return {_mm512_add_ps(acc0, acc1), _mm_cvtss_f32(_mm_movehdup_ps(_mm_add_ps(shift0, shift1)))};
}

CORVA_AVX512_INLINE void q8_block(const std::byte* p, const float* x, __m512& acc) {
  std::uint16_t d;
  std::memcpy(&d, p, 2);
  const __m512i q0 = _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)));
  const __m512i q1 = _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 18)));
  const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(q0), _mm512_loadu_ps(x));
  acc = _mm512_fmadd_ps(_mm512_set1_ps(_cvtsh_ss(d)),
                        _mm512_fmadd_ps(_mm512_cvtepi32_ps(q1), _mm512_loadu_ps(x + 16), t), acc);
}

CORVA_AVX512_INLINE RowSum q8_0_row(const std::byte* row, const float* x, const float*, std::int64_t n) {
  const std::int64_t blocks = n / 32;
  __m512 acc0 = _mm512_setzero_ps(), acc1 = _mm512_setzero_ps();
  std::int64_t b = 0;
  for (; b + 2 <= blocks; b += 2) {
    stream_ahead(row + b * 34);
    stream_ahead(row + b * 34 + 64);
    q8_block(row + b * 34, x + b * 32, acc0);
    q8_block(row + (b + 1) * 34, x + (b + 1) * 32, acc1);
  }
  if (b < blocks) q8_block(row + b * 34, x + b * 32, acc0);
  return {_mm512_add_ps(acc0, acc1), 0.0f};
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

using RowKernel = RowSum (*)(const std::byte*, const float*, const float*, std::int64_t);

template <RowKernel Row>
CORVA_AVX512 float one_row(const std::byte* row, const float* x, const float* sums, std::int64_t n) {
  const RowSum s = Row(row, x, sums, n);
  return _mm512_reduce_add_ps(s.lanes) + s.extra;
}

// Rows one after another (each streamed whole, as the prefetchers like it), their horizontal sums taken
// sixteen at a time.
template <RowKernel Row>
CORVA_AVX512 void many_rows(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                            const float* sums, std::int64_t n, float* out) {
  std::int64_t r = 0;
  for (; r + 16 <= count; r += 16) {
    __m512 lanes[16];
    alignas(64) float extra[16];
    for (int i = 0; i < 16; ++i) {
      const RowSum s = Row(rows + static_cast<std::size_t>(r + i) * stride, x, sums, n);
      lanes[i] = s.lanes;
      extra[i] = s.extra;
    }
    _mm512_storeu_ps(out + r, _mm512_add_ps(sum_lanes16(lanes), _mm512_load_ps(extra)));
  }
  for (; r < count; ++r) out[r] = one_row<Row>(rows + static_cast<std::size_t>(r) * stride, x, sums, n);
}

// The row kernel of each element type.
template <GgmlType T>
consteval RowKernel row_kernel() {
  if constexpr (T == GgmlType::F32) {
    return f32_row;
  } else if constexpr (T == GgmlType::F16) {
    return f16_row;
  } else if constexpr (T == GgmlType::Q8_0) {
    return q8_0_row;
  } else {
    return nibble_row<T>;
  }
}

}  // namespace

template <GgmlType T>
float dot_row_avx512(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n) {
  return one_row<row_kernel<T>()>(row, x, x_block_sums, n);
}

template <GgmlType T>
void dot_rows_avx512(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                     const float* x_block_sums, std::int64_t n, float* out) {
  if constexpr (T == GgmlType::F32 || T == GgmlType::F16) {
    // Float rows stream faster alone; their horizontal sums are a small share of the work.
    dot_rows_one_by_one<dot_row_avx512<T>>(rows, stride, count, x, x_block_sums, n, out);
  } else {
    many_rows<row_kernel<T>()>(rows, stride, count, x, x_block_sums, n, out);
  }
}

#define CORVA_INSTANTIATE(T)                                                                                \
  template float dot_row_avx512<T>(const std::byte*, const float*, const float*, std::int64_t);             \
  template void dot_rows_avx512<T>(const std::byte*, std::size_t, std::int64_t, const float*, const float*, \
                                   std::int64_t, float*);
CORVA_WEIGHT_TYPES(CORVA_INSTANTIATE)
#undef CORVA_INSTANTIATE

void fill_avx512_dots(KernelSet& set) { set.dot_f32 = dot_f32; }

}  // namespace corva::asr

#else

namespace corva::asr {
void fill_avx512_dots(KernelSet&) {}
}  // namespace corva::asr

#endif
