// The integer products with AVX2: vpmaddubsw multiplies the weights' unsigned bytes by the activations'
// signed bytes and adds pairs, vpmaddwd adds the pairs of those into 32-bit lanes.
#include <algorithm>
#include <cstring>

#include "asr/kernels/int_products.hpp"
#include "asr/kernels/prefetch.hpp"
#include "asr/kernels/row_groups.hpp"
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

// A q8_0 block's 32 signed values.
CORVA_AVX2_INLINE __m256i q8_block_bytes(const std::byte* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
}

// 8 lanes of 32-bit partial sums from the 32 byte products of q8_0 values w and x: w's magnitudes
// times x with w's signs.
CORVA_AVX2_INLINE __m256i q8_byte_dot(__m256i w, __m256i x) {
  return _mm256_madd_epi16(_mm256_maddubs_epi16(_mm256_sign_epi8(w, w), _mm256_sign_epi8(x, w)), _mm256_set1_epi16(1));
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
// How far ahead each weight row's stream is read, and every how many blocks (a block a cache line or less).
constexpr std::ptrdiff_t kRowStreamAhead = 512;
template <GgmlType T>
constexpr int kPrefetchEvery = std::max(1, 64 / type_info(T).block_bytes);
// Activation rows whose sums the row products keep in registers together.
constexpr int kMaxDotX = 8;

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
CORVA_AVX2 void int_tile_avx2(const Q8Rows& a, std::int64_t row0, int m, const IntPanelBlock* panel,
                              std::int64_t block0, std::int64_t block_end, float* acc_out) {
  for (int i = 0; i < m; ++i) tile_1x16<T>(a, row0 + i, panel, block0, block_end, acc_out + i * kIntNr);
}

// The scales of the q8_0 blocks at p[0 … 7] as 8 lanes: one 32-bit load per row, the rows ordered so that
// cvtph and shufps leave them in order (the upper halves, a block's first values, are dropped).
CORVA_AVX2_INLINE __m256 q8_block_scales(const std::byte* const (&p)[kDotRows]) {
  auto word = [](const std::byte* q) CORVA_AVX2_INLINE_LAMBDA {
    std::int32_t v;
    std::memcpy(&v, q, 4);
    return v;
  };
  __m128i a = _mm_cvtsi32_si128(word(p[0]));
  a = _mm_insert_epi32(a, word(p[1]), 1);
  a = _mm_insert_epi32(a, word(p[4]), 2);
  a = _mm_insert_epi32(a, word(p[5]), 3);
  __m128i c = _mm_cvtsi32_si128(word(p[2]));
  c = _mm_insert_epi32(c, word(p[3]), 1);
  c = _mm_insert_epi32(c, word(p[6]), 2);
  c = _mm_insert_epi32(c, word(p[7]), 3);
  return _mm256_shuffle_ps(_mm256_cvtph_ps(a), _mm256_cvtph_ps(c), 0x88);
}

// Byte k of each 8 is 0x10 where bit k of that byte of `spread` is set.
CORVA_AVX2_INLINE __m256i fifth_bit_bytes(__m256i spread) {
  const __m256i set =
      _mm256_cmpeq_epi8(_mm256_or_si256(spread, _mm256_set1_epi64x(0x7fbfdfeff7fbfdfe)), _mm256_set1_epi64x(-1));
  return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// The first 16 bytes of the blocks of a pair of rows (4- and 5-bit types), row a's in the low 128 bits and
// row b's in the high: the scale, the minimum and the fifth bits sit there.
CORVA_AVX2_INLINE __m256i pair_heads(const std::byte* a, const std::byte* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// The scales (and minima) of the pairs (k, k + 4) as 8 lanes in row order, from the pairs' heads. The
// upper half of a block's first word is its minimum, or its next bytes for the types without one (dropped).
template <GgmlType T>
CORVA_AVX2_INLINE void pair_scales(const __m256i (&head)[4], __m256& dw, __m256& mw) {
  const __m256i words =
      _mm256_unpacklo_epi64(_mm256_unpacklo_epi32(head[0], head[1]), _mm256_unpacklo_epi32(head[2], head[3]));
  const __m256i halves = _mm256_permute4x64_epi64(
      _mm256_shuffle_epi8(words, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8,
                                                  9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15)),
      0xd8);
  dw = _mm256_cvtph_ps(_mm256_castsi256_si128(halves));
  mw = int_has_min(T) ? _mm256_cvtph_ps(_mm256_extracti128_si256(halves, 1)) : _mm256_setzero_ps();
}

// The values of one block of two rows (4- and 5-bit types): `lo` holds values 0 … 15, `hi` values
// 16 … 31, row a's in the low 128 bits and row b's in the high. Each stored byte of nibbles is loaded
// once, where one row per vector would widen it across the halves; the fifth bits come from the heads.
template <GgmlType T>
CORVA_AVX2_INLINE void pair_values(const std::byte* a, const std::byte* b, __m256i head, __m256i& lo, __m256i& hi) {
  constexpr bool five_bit = T == GgmlType::Q5_0 || T == GgmlType::Q5_1;
  constexpr int header = int_has_min(T) ? 4 : 2;
  constexpr int qs_at = header + (five_bit ? 4 : 0);
  const __m256i qs = pair_heads(a + qs_at, b + qs_at);
  const __m256i mask = _mm256_set1_epi8(0x0f);
  lo = _mm256_and_si256(qs, mask);
  hi = _mm256_and_si256(_mm256_srli_epi16(qs, 4), mask);
  if constexpr (five_bit) {
    // Bits 0 … 15 to the low values' bytes, 16 … 31 to the high values'.
    constexpr std::int64_t kBytes = 0x0101010101010101;
    const __m256i spread_lo =
        _mm256_setr_epi64x(header * kBytes, (header + 1) * kBytes, header * kBytes, (header + 1) * kBytes);
    const __m256i spread_hi =
        _mm256_setr_epi64x((header + 2) * kBytes, (header + 3) * kBytes, (header + 2) * kBytes, (header + 3) * kBytes);
    lo = _mm256_or_si256(lo, fifth_bit_bytes(_mm256_shuffle_epi8(head, spread_lo)));
    hi = _mm256_or_si256(hi, fifth_bit_bytes(_mm256_shuffle_epi8(head, spread_hi)));
  }
}

// The 32-bit sums of a pair's block against activation values 0 … 15 (xlo) and 16 … 31 (xhi), each
// in both halves: four lanes per row. The 16-bit pair sums of both halves fit before vpmaddwd widens them.
CORVA_AVX2_INLINE __m256i pair_dot(__m256i lo, __m256i hi, __m256i xlo, __m256i xhi) {
  const __m256i pairs = _mm256_add_epi16(_mm256_maddubs_epi16(lo, xlo), _mm256_maddubs_epi16(hi, xhi));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

// Eight weight rows against Q activation rows from x0, into out[(x0 + j)·ld_out + r]. The rows are
// taken as the pairs (r, r + 4), so that the sums of four pairs reduce to the eight rows in order.
template <GgmlType T, int Q>
CORVA_AVX2_INLINE void dot_eight_rows(const std::byte* const (&row)[kDotRows], std::size_t stride, const Q8Rows& x,
                                      int x0, float* out, std::int64_t ld_out) {
  const int bytes_per_block = type_info(T).block_bytes;
  __m256 acc[Q];
  for (int j = 0; j < Q; ++j) acc[j] = _mm256_setzero_ps();
  for (std::int64_t b = 0; b < x.blocks; ++b) {
    const std::byte* p[kDotRows];
    // Each row reads ahead in its own stream: its later bytes, or past its end the same place in the
    // row kDotRows on, which the next group takes. Every other block is enough to reach each cache line.
    const std::int64_t offset = b * bytes_per_block;
    const bool ahead = b % kPrefetchEvery<T> == 0;
    const std::ptrdiff_t distance = offset + kRowStreamAhead < static_cast<std::int64_t>(stride)
                                        ? kRowStreamAhead
                                        : kRowStreamAhead + (kDotRows - 1) * static_cast<std::ptrdiff_t>(stride);
#pragma GCC unroll 8
    for (int r = 0; r < kDotRows; ++r) {
      p[r] = row[r] + offset;
      if (ahead) __builtin_prefetch(reinterpret_cast<const char*>(p[r]) + distance, 0, 3);
    }
    __m256 dw, mw;
    if constexpr (T == GgmlType::Q8_0) {
      dw = q8_block_scales(p);
      mw = _mm256_setzero_ps();
      __m256i w[kDotRows];
#pragma GCC unroll 8
      for (int r = 0; r < kDotRows; ++r) w[r] = q8_block_bytes(p[r]);
#pragma GCC unroll 16
      for (int j = 0; j < Q; ++j) {
        const std::int64_t at = (x0 + j) * x.blocks + b;
        const __m256i xq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.q + at * 32));
        __m256i d[kDotRows];
#pragma GCC unroll 8
        for (int r = 0; r < kDotRows; ++r) d[r] = q8_byte_dot(w[r], xq);
        acc[j] = accumulate_block<T>(acc[j], reduce8(d), dw, mw, x.d[at], x.sum[at], x.scaled_sum[at]);
      }
    } else {
      __m256i head[4], lo[4], hi[4];
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) head[k] = pair_heads(p[k], p[k + 4]);
      pair_scales<T>(head, dw, mw);
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) pair_values<T>(p[k], p[k + 4], head[k], lo[k], hi[k]);
#pragma GCC unroll 16
      for (int j = 0; j < Q; ++j) {
        const std::int64_t at = (x0 + j) * x.blocks + b;
        const auto* xq = reinterpret_cast<const __m128i*>(x.q + at * 32);
        const __m256i xlo = _mm256_broadcastsi128_si256(_mm_loadu_si128(xq));
        const __m256i xhi = _mm256_broadcastsi128_si256(_mm_loadu_si128(xq + 1));
        const __m256i s01 = _mm256_hadd_epi32(pair_dot(lo[0], hi[0], xlo, xhi), pair_dot(lo[1], hi[1], xlo, xhi));
        const __m256i s23 = _mm256_hadd_epi32(pair_dot(lo[2], hi[2], xlo, xhi), pair_dot(lo[3], hi[3], xlo, xhi));
        acc[j] = accumulate_block<T>(acc[j], _mm256_hadd_epi32(s01, s23), dw, mw, x.d[at], x.sum[at], x.scaled_sum[at]);
      }
    }
  }
  for (int j = 0; j < Q; ++j) _mm256_storeu_ps(out + (x0 + j) * ld_out, acc[j]);
}

template <GgmlType T>
CORVA_AVX2 void int_dots_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const Q8Rows& x, int n_x,
                              float* out, std::int64_t ld_out) {
  std::int64_t r0 = 0;
  for (; r0 + kDotRows <= count; r0 += kDotRows) {
    const std::byte* row[kDotRows];
    for (int r = 0; r < kDotRows; ++r) row[r] = rows + static_cast<std::size_t>(r0 + r) * stride;
    // The activation rows in groups, each group's sums in registers; a weight block is expanded once per group.
    gemm::for_row_groups<kMaxDotX>(
        n_x, [&]<int Q>(int x0) CORVA_AVX2 { dot_eight_rows<T, Q>(row, stride, x, x0, out + r0, ld_out); });
  }
  // The last rows in the reference form, which gives the same floats.
  if (r0 < count) {
    int_dots_portable<T>(rows + static_cast<std::size_t>(r0) * stride, stride, count - r0, x, n_x, out + r0, ld_out);
  }
}

template <GgmlType T>
CORVA_AVX2 void pack_int_panel_avx2(const std::byte* rows, std::size_t stride, int count, std::int64_t blocks,
                                    IntPanelBlock* out) {
  const int bytes_per_block = type_info(T).block_bytes;
  for (std::int64_t b = 0; b < blocks; ++b) {
    IntPanelBlock& pb = out[b];
    if (count < kIntNr) std::memset(&pb, 0, sizeof pb);
    // Two rows at a time (the last one with itself): values 0 … 15 of both in `lo`, 16 … 31 in `hi`, the
    // first row's in the low 128 bits. Four consecutive values of a row are one 32-bit lane of a group.
    for (int c = 0; c < count; c += 2) {
      const std::byte* pa = rows + static_cast<std::size_t>(c) * stride + b * bytes_per_block;
      const std::byte* pb_row = c + 1 < count ? pa + stride : pa;
      alignas(32) std::uint32_t lo_lanes[8], hi_lanes[8];
      if constexpr (T == GgmlType::Q8_0) {
        const __m256i va = q8_block_bytes(pa), vb = q8_block_bytes(pb_row);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lo_lanes), _mm256_permute2x128_si256(va, vb, 0x20));
        _mm256_store_si256(reinterpret_cast<__m256i*>(hi_lanes), _mm256_permute2x128_si256(va, vb, 0x31));
      } else {
        __m256i lo, hi;
        pair_values<T>(pa, pb_row, pair_heads(pa, pb_row), lo, hi);
        _mm256_store_si256(reinterpret_cast<__m256i*>(lo_lanes), lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(hi_lanes), hi);
      }
      for (int r = 0; r < 2 && c + r < count; ++r) {
        for (int g = 0; g < 4; ++g) {
          std::memcpy(pb.q[g][c + r], &lo_lanes[4 * r + g], 4);
          std::memcpy(pb.q[g + 4][c + r], &hi_lanes[4 * r + g], 4);
        }
        const std::byte* p = r == 0 ? pa : pb_row;
        pb.d[c + r] = half_at(p);
        pb.m[c + r] = int_has_min(T) ? half_at(p + 2) : 0.0f;
      }
    }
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
