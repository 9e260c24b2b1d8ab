// The integer products with AVX2: vpmaddubsw multiplies the weights' unsigned bytes by the activations'
// signed bytes and adds pairs, vpmaddwd adds the pairs of those into 32-bit lanes.
#include <algorithm>
#include <cstring>

#include "asr/kernels/int_products.hpp"
#include "asr/kernels/prefetch.hpp"
#include "asr/model/weight_type.hpp"

#if defined(__x86_64__)
#include "asr/kernels/simd_avx2.hpp"

namespace corva::asr {
namespace {

using avx2::half_at;

CORVA_AVX2_INLINE float hmax(__m256 v) {
  __m128 m = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  m = _mm_max_ps(m, _mm_movehl_ps(m, m));
  m = _mm_max_ss(m, _mm_movehdup_ps(m));
  return _mm_cvtss_f32(m);
}

CORVA_AVX2_INLINE std::int32_t hsum_i32(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_unpackhi_epi64(s, s));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 1));
  return _mm_cvtsi128_si32(s);
}

// Byte k is 0x10 when bit k of `bits` is set: the fifth bit of the 5-bit types.
CORVA_AVX2_INLINE __m256i fifth_bits(std::uint32_t bits) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                          _mm256_setr_epi64x(0, 0x0101010101010101, 0x0202020202020202, 0x0303030303030303));
  const __m256i set =
      _mm256_cmpeq_epi8(_mm256_or_si256(spread, _mm256_set1_epi64x(0x7fbfdfeff7fbfdfe)), _mm256_set1_epi64x(-1));
  return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// A stored block's 32 integer values in order (unsigned for the 4- and 5-bit types, signed for q8_0).
template <GgmlType T>
CORVA_AVX2_INLINE __m256i block_bytes(const std::byte* p) {
  if constexpr (T == GgmlType::Q8_0) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  } else {
    constexpr bool five_bit = T == GgmlType::Q5_0 || T == GgmlType::Q5_1;
    constexpr int header = int_has_min(T) ? 4 : 2;
    const __m128i qs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + header + (five_bit ? 4 : 0)));
    const __m128i mask = _mm_set1_epi8(0x0f);
    __m256i v = _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(qs, 4), mask), _mm_and_si128(qs, mask));
    if constexpr (five_bit) {
      std::uint32_t qh;
      std::memcpy(&qh, p + header, 4);
      v = _mm256_or_si256(v, fifth_bits(qh));
    }
    return v;
  }
}

// 8 lanes of 32-bit partial sums from the 32 byte products of w and x (w unsigned; for q8_0 signed,
// multiplied through its magnitude and x with w's sign).
template <GgmlType T>
CORVA_AVX2_INLINE __m256i byte_dot(__m256i w, __m256i x) {
  const __m256i ones = _mm256_set1_epi16(1);
  if constexpr (T == GgmlType::Q8_0) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_sign_epi8(w, w), _mm256_sign_epi8(x, w)), ones);
  } else {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(w, x), ones);
  }
}

// v with 16-bit lane `lane` (a constant once unrolled) set to h.
CORVA_AVX2_INLINE __m128i insert_half(__m128i v, std::uint16_t h, int lane) {
  switch (lane) {
    case 0: return _mm_insert_epi16(v, h, 0);
    case 1: return _mm_insert_epi16(v, h, 1);
    case 2: return _mm_insert_epi16(v, h, 2);
    case 3: return _mm_insert_epi16(v, h, 3);
    case 4: return _mm_insert_epi16(v, h, 4);
    case 5: return _mm_insert_epi16(v, h, 5);
    case 6: return _mm_insert_epi16(v, h, 6);
    default: return _mm_insert_epi16(v, h, 7);
  }
}

// Lane r: the sum of the 8 lanes of v[r].
CORVA_AVX2_INLINE __m256i reduce8(const __m256i (&v)[8]) {
  const __m256i a = _mm256_hadd_epi32(_mm256_hadd_epi32(v[0], v[1]), _mm256_hadd_epi32(v[2], v[3]));
  const __m256i b = _mm256_hadd_epi32(_mm256_hadd_epi32(v[4], v[5]), _mm256_hadd_epi32(v[6], v[7]));
  return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
}

// One block's step of the accumulation (int_products.hpp) for 8 outputs at once.
template <GgmlType T>
CORVA_AVX2_INLINE __m256 accumulate_block(__m256 acc, __m256i dot, __m256 dw, __m256 m, float dx, std::int32_t sum,
                                          float scaled_sum) {
  const __m256 s = _mm256_mul_ps(dw, _mm256_set1_ps(dx));
  if constexpr (int_has_min(T)) {
    acc = _mm256_fmadd_ps(s, _mm256_cvtepi32_ps(dot), acc);
    return _mm256_fmadd_ps(m, _mm256_set1_ps(scaled_sum), acc);
  } else {
    if constexpr (int_offset(T) != 0) dot = _mm256_sub_epi32(dot, _mm256_set1_epi32(int_offset(T) * sum));
    return _mm256_fmadd_ps(s, _mm256_cvtepi32_ps(dot), acc);
  }
}

// Weight rows taken together by the row products.
constexpr int kDotRows = 8;
// Activation rows the row products take at most (the few-row products have fewer than 16).
constexpr int kMaxDotX = 16;

}  // namespace

CORVA_AVX2 void quantize_q8_avx2(const float* x, std::int64_t blocks, std::int8_t* q, float* d, std::int32_t* sum,
                                 float* scaled_sum) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  for (std::int64_t b = 0; b < blocks; ++b) {
    const float* xb = x + b * 32;
    __m256 v[4];
    __m256 amax = _mm256_setzero_ps();
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm256_loadu_ps(xb + 8 * k);
      amax = _mm256_max_ps(amax, _mm256_andnot_ps(sign, v[k]));
    }
    const float scale = hmax(amax) / 127.0f;
    const __m256 inv = _mm256_set1_ps(scale != 0.0f ? 1.0f / scale : 0.0f);
    __m256i r[4];
    for (int k = 0; k < 4; ++k) r[k] = _mm256_cvtps_epi32(_mm256_mul_ps(v[k], inv));
    const __m256i words = _mm256_packs_epi32(r[0], r[1]), words2 = _mm256_packs_epi32(r[2], r[3]);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words, words2), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + b * 32), bytes);
    // The sum of the stored (saturated) bytes.
    const __m256i widened = _mm256_add_epi32(
        _mm256_madd_epi16(_mm256_cvtepi8_epi16(_mm256_castsi256_si128(bytes)), _mm256_set1_epi16(1)),
        _mm256_madd_epi16(_mm256_cvtepi8_epi16(_mm256_extracti128_si256(bytes, 1)), _mm256_set1_epi16(1)));
    const std::int32_t s = hsum_i32(widened);
    d[b] = scale;
    sum[b] = s;
    scaled_sum[b] = scale * static_cast<float>(s);
  }
}

// Panel steps whose 16-bit pair sums are added before vpmaddwd widens them: every step for 4-bit values
// (8·2·15·127 fits in 16 bits), 4 for 5-bit values, 1 for q8_0's full bytes. vpmaddwd shares the
// multiplier with vpmaddubsw, so each one saved is a product's worth of time.
template <GgmlType T>
constexpr int kPairSteps = T == GgmlType::Q8_0                            ? 1
                           : (T == GgmlType::Q5_0 || T == GgmlType::Q5_1) ? 4
                                                                          : 8;

// The 16-bit pair sums of the weights' lanes with 4 activation values broadcast to every lane: unsigned
// weights as they are; q8_0's signed ones through their magnitudes and the activations with their signs.
template <GgmlType T>
CORVA_AVX2_INLINE __m256i group_pairs(__m256i w, __m256i w_magnitude, __m256i v) {
  if constexpr (T == GgmlType::Q8_0) return _mm256_maddubs_epi16(w_magnitude, _mm256_sign_epi8(v, w));
  return _mm256_maddubs_epi16(w, v);
}

// One activation row against the panel's 16 columns over every block, with every sum in registers: 16-bit
// pair sums over kPairSteps groups, their 32-bit widening over the block and a float accumulator for each
// 8 columns. One row at a time keeps ten registers busy and none spilled; each broadcast activation lane
// meets both vectors of columns, and the panel is read from the level-1 cache once a row.
template <GgmlType T>
CORVA_AVX2_INLINE void tile_1x16(const Q8Rows& a, std::int64_t row, const IntPanelBlock* panel, std::int64_t block0,
                                 std::int64_t block_end, float* acc0) {
  const std::int8_t* const q = a.q;
  const float* const dx = a.d;
  const std::int32_t* const sums = a.sum;
  const float* const scaled_sums = a.scaled_sum;
  const __m256i ones = _mm256_set1_epi16(1);
  const std::int64_t at0 = row * a.blocks;
  __m256 f0 = block0 == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(acc0);
  __m256 f1 = block0 == 0 ? _mm256_setzero_ps() : _mm256_loadu_ps(acc0 + 8);
  for (std::int64_t b = block0; b < block_end; ++b) {
    const IntPanelBlock& pb = panel[b];
    const auto* wq = reinterpret_cast<const __m256i*>(pb.q);
    const std::int8_t* x0 = q + (at0 + b) * 32;
    __m256i i0 = _mm256_setzero_si256(), i1 = i0;
#pragma GCC unroll 8
    for (int g0 = 0; g0 < 8; g0 += kPairSteps<T>) {
      __m256i t0 = _mm256_setzero_si256(), t1 = t0;
#pragma GCC unroll 8
      for (int g = g0; g < g0 + kPairSteps<T>; ++g) {
        const __m256i w0 = _mm256_load_si256(wq + 2 * g), w1 = _mm256_load_si256(wq + 2 * g + 1);
        const __m256i m0 = T == GgmlType::Q8_0 ? _mm256_sign_epi8(w0, w0) : w0;
        const __m256i m1 = T == GgmlType::Q8_0 ? _mm256_sign_epi8(w1, w1) : w1;
        std::int32_t four;
        std::memcpy(&four, x0 + 4 * g, 4);
        const __m256i v = _mm256_set1_epi32(four);
        t0 = _mm256_add_epi16(t0, group_pairs<T>(w0, m0, v));
        t1 = _mm256_add_epi16(t1, group_pairs<T>(w1, m1, v));
      }
      i0 = _mm256_add_epi32(i0, _mm256_madd_epi16(t0, ones));
      i1 = _mm256_add_epi32(i1, _mm256_madd_epi16(t1, ones));
    }
    const __m256 dw0 = _mm256_load_ps(pb.d), dw1 = _mm256_load_ps(pb.d + 8);
    const __m256 m0 = int_has_min(T) ? _mm256_load_ps(pb.m) : _mm256_setzero_ps();
    const __m256 m1 = int_has_min(T) ? _mm256_load_ps(pb.m + 8) : _mm256_setzero_ps();
    const std::int64_t k0 = at0 + b;
    f0 = accumulate_block<T>(f0, i0, dw0, m0, dx[k0], sums[k0], scaled_sums[k0]);
    f1 = accumulate_block<T>(f1, i1, dw1, m1, dx[k0], sums[k0], scaled_sums[k0]);
  }
  _mm256_storeu_ps(acc0, f0);
  _mm256_storeu_ps(acc0 + 8, f1);
}

template <GgmlType T>
CORVA_AVX2 void pack_int_panel_avx2(const std::byte* rows, std::size_t stride, int count, std::int64_t blocks,
                                    IntPanelBlock* out) {
  const int bytes_per_block = type_info(T).block_bytes;
  for (std::int64_t b = 0; b < blocks; ++b) {
    IntPanelBlock& pb = out[b];
    if (count < kIntNr) std::memset(&pb, 0, sizeof pb);
    for (int c = 0; c < count; ++c) {
      const std::byte* p = rows + static_cast<std::size_t>(c) * stride + b * bytes_per_block;
      alignas(32) std::uint32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), block_bytes<T>(p));
      // Four consecutive values of the row are one 32-bit lane of each group.
      for (int g = 0; g < 8; ++g) std::memcpy(pb.q[g][c], &lanes[g], 4);
      pb.d[c] = half_at(p);
      pb.m[c] = int_has_min(T) ? half_at(p + 2) : 0.0f;
    }
  }
}

template <GgmlType T>
CORVA_AVX2 void int_tile_avx2(const Q8Rows& a, std::int64_t row0, int m, const IntPanelBlock* panel,
                              std::int64_t block0, std::int64_t block_end, float* acc_out) {
  for (int i = 0; i < m; ++i) tile_1x16<T>(a, row0 + i, panel, block0, block_end, acc_out + i * kIntNr);
}

template <GgmlType T>
CORVA_AVX2 void int_dots_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const Q8Rows& x, int n_x,
                              float* out, std::int64_t ld_out) {
  const int bytes_per_block = type_info(T).block_bytes;
  std::int64_t r0 = 0;
  for (; r0 + kDotRows <= count && n_x <= kMaxDotX; r0 += kDotRows) {
    const std::byte* row[kDotRows];
    for (int r = 0; r < kDotRows; ++r) row[r] = rows + static_cast<std::size_t>(r0 + r) * stride;
    __m256 acc[kMaxDotX];
    for (int j = 0; j < n_x; ++j) acc[j] = _mm256_setzero_ps();
    __m256 one_acc = _mm256_setzero_ps();  // one activation row's sums, kept in a register
    for (std::int64_t b = 0; b < x.blocks; ++b) {
      // The rows' scales (and minima) gathered into lanes in registers: small stores read back as one
      // vector would stall store forwarding.
      __m128i dh = _mm_setzero_si128(), mh = _mm_setzero_si128();
      const std::byte* p[kDotRows];
#pragma GCC unroll 8
      for (int r = 0; r < kDotRows; ++r) {
        p[r] = row[r] + b * bytes_per_block;
        stream_ahead(p[r]);
        std::uint16_t h;
        std::memcpy(&h, p[r], 2);
        dh = insert_half(dh, h, r);
        if constexpr (int_has_min(T)) {
          std::memcpy(&h, p[r] + 2, 2);
          mh = insert_half(mh, h, r);
        }
      }
      const __m256 dw = _mm256_cvtph_ps(dh);
      const __m256 mw = int_has_min(T) ? _mm256_cvtph_ps(mh) : _mm256_setzero_ps();
      if (n_x == 1) {
        // One activation row (a greedy step): each weight block meets it as soon as it is expanded.
        const __m256i xq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.q + b * 32));
        __m256i d[kDotRows];
#pragma GCC unroll 8
        for (int r = 0; r < kDotRows; ++r) d[r] = byte_dot<T>(block_bytes<T>(p[r]), xq);
        one_acc = accumulate_block<T>(one_acc, reduce8(d), dw, mw, x.d[b], x.sum[b], x.scaled_sum[b]);
        continue;
      }
      __m256i w[kDotRows];
#pragma GCC unroll 8
      for (int r = 0; r < kDotRows; ++r) w[r] = block_bytes<T>(p[r]);
      for (int j = 0; j < n_x; ++j) {
        const std::int64_t at = j * x.blocks + b;
        const __m256i xq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.q + at * 32));
        __m256i d[kDotRows];
#pragma GCC unroll 8
        for (int r = 0; r < kDotRows; ++r) d[r] = byte_dot<T>(w[r], xq);
        acc[j] = accumulate_block<T>(acc[j], reduce8(d), dw, mw, x.d[at], x.sum[at], x.scaled_sum[at]);
      }
    }
    if (n_x == 1) acc[0] = one_acc;
    for (int j = 0; j < n_x; ++j) _mm256_storeu_ps(out + j * ld_out + r0, acc[j]);
  }
  // The last rows in the reference form, which gives the same floats.
  if (r0 < count) {
    int_dots_portable<T>(rows + static_cast<std::size_t>(r0) * stride, stride, count - r0, x, n_x, out + r0, ld_out);
  }
}

#define CORVA_INSTANTIATE(T)                                                                                         \
  template void pack_int_panel_avx2<T>(const std::byte*, std::size_t, int, std::int64_t, IntPanelBlock*);            \
  template void int_tile_avx2<T>(const Q8Rows&, std::int64_t, int, const IntPanelBlock*, std::int64_t, std::int64_t, \
                                 float*);                                                                            \
  template void int_dots_avx2<T>(const std::byte*, std::size_t, std::int64_t, const Q8Rows&, int, float*, std::int64_t);
CORVA_INT_WEIGHT_TYPES(CORVA_INSTANTIATE)
#undef CORVA_INSTANTIATE

}  // namespace corva::asr

#endif
