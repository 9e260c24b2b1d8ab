// Row decoders with F16C and AVX2, compiled for those instructions only inside this file.
#include <cstring>

#include "asr/kernels/weight_kernels.hpp"

#if defined(__x86_64__)
#include "asr/kernels/simd_avx2.hpp"

namespace corva::asr {
namespace {

using avx2::half_at;

// first and count are in elements of 4 bytes; memcpy copes with a row at any alignment.
CORVA_AVX2 void decode_f32(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  std::memcpy(out, row + first * 4, static_cast<std::size_t>(count) * 4);
}

// Eight values at a time, then one by one, so first and count need not be multiples of anything.
CORVA_AVX2 void decode_f16(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  const std::byte* p = row + 2 * first;
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, avx2::load8_halves(p + 2 * i));
  for (; i < count; ++i) out[i] = half_at(p + 2 * i);
}

// The 32 unsigned 4-bit values of a block's 16 bytes: low nibbles first, then high nibbles.
CORVA_AVX2 __m256i nibbles(const std::byte* qs) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qs));
  const __m128i mask = _mm_set1_epi8(15);
  const __m128i lo = _mm_and_si128(v, mask);
  // The shift works on 16-bit units, so bits of each upper byte slide into the lower one and the
  // mask removes them: bytes 0xAB, 0xCD form 0xCDAB, shifted 0x0CDA, masked to 0x0A and 0x0C.
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
  // The upper half is the first argument, so the low nibbles land in values 0 to 15.
  return _mm256_set_m128i(hi, lo);
}

// 0x10 in byte j when bit j of the 32-bit qh is set.
CORVA_AVX2 __m256i fifth_bits(const std::byte* qh_bytes) {
  std::uint32_t qh;
  std::memcpy(&qh, qh_bytes, 4);
  // Copies byte j / 8 of qh into byte j. The shuffle cannot cross 128-bit halves, but the
  // broadcast puts all four bytes of qh in both.
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_set1_epi32(static_cast<int>(qh)),
      _mm256_set_epi64x(0x0303030303030303, 0x0202020202020202, 0x0101010101010101, 0x0000000000000000));
  // Byte j tests bit j mod 8. If only bit 9 of qh is set, byte 9 receives 0x02, matches its test
  // bit 0x02 and ends as 0x10; the other bytes end as 0.
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
  return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// out[j] = q[j]·d + m for the 32 unsigned byte values of q.
CORVA_AVX2 void store_scaled(__m256i q, float d, float m, float* out) {
  const __m256 vd = _mm256_set1_ps(d), vm = _mm256_set1_ps(m);
  const __m128i lo = _mm256_castsi256_si128(q), hi = _mm256_extracti128_si256(q, 1);
  // The widening below uses only the low 8 bytes of its input, so each half is also passed shifted
  // down by 8.
  const __m128i parts[4] = {lo, _mm_srli_si128(lo, 8), hi, _mm_srli_si128(hi, 8)};
  for (int i = 0; i < 4; ++i) {
    const __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(parts[i]));
    _mm256_storeu_ps(out + 8 * i, _mm256_fmadd_ps(f, vd, vm));
  }
}

// Bytes is the stored size of one block, header included. With first = 64 and Bytes = 18 decoding
// starts at byte 36. The divisions drop remainders, so a count of 40 would write only 32 values.
// The lambdas passed in repeat CORVA_AVX2 because their call operators are functions of their own
// and do not take on the caller's target.
template <int Bytes, class Block>
CORVA_AVX2 void for_blocks(const std::byte* row, std::int64_t first, std::int64_t count, float* out, Block block) {
  const std::byte* p = row + (first / 32) * Bytes;
  for (std::int64_t b = 0; b < count / 32; ++b) block(p + b * Bytes, out + b * 32);
}

// Block of 18 bytes: a half-precision scale, then 16 bytes of nibbles. The offset −8·d centres the
// values 0 to 15 on −8 to 7: with d = 0.5, q = 3 gives 1.5 − 4 = −2.5.
CORVA_AVX2 void decode_q4_0(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks<18>(row, first, count, out, [](const std::byte* p, float* o) CORVA_AVX2 {
    const float d = half_at(p);
    store_scaled(nibbles(p + 2), d, -8.0f * d, o);
  });
}

// Block of 20 bytes: scale, minimum, then the nibbles. The stored minimum takes the place of the
// fixed centre.
CORVA_AVX2 void decode_q4_1(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks<20>(row, first, count, out, [](const std::byte* p, float* o) CORVA_AVX2 {
    store_scaled(nibbles(p + 4), half_at(p), half_at(p + 2), o);
  });
}

// Block of 22 bytes: scale, 4 bytes of fifth bits, then the nibbles. Nibble 5 with its fifth bit
// set is 21, and 21 − 16 gives 5·d.
CORVA_AVX2 void decode_q5_0(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks<22>(row, first, count, out, [](const std::byte* p, float* o) CORVA_AVX2 {
    const float d = half_at(p);
    store_scaled(_mm256_or_si256(nibbles(p + 6), fifth_bits(p + 2)), d, -16.0f * d, o);
  });
}

// Block of 24 bytes: scale at 0, minimum at 2, fifth bits at 4, nibbles at 8.
CORVA_AVX2 void decode_q5_1(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks<24>(row, first, count, out, [](const std::byte* p, float* o) CORVA_AVX2 {
    store_scaled(_mm256_or_si256(nibbles(p + 8), fifth_bits(p + 4)), half_at(p), half_at(p + 2), o);
  });
}

// Block of 34 bytes: a scale and 32 signed bytes, which need no offset.
CORVA_AVX2 void decode_q8_0(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks<34>(row, first, count, out, [](const std::byte* p, float* o) CORVA_AVX2 {
    const __m256 d = _mm256_set1_ps(half_at(p));
    for (int i = 0; i < 4; ++i) {
      // Loads exactly 8 bytes, so the last round covers bytes 26 to 33 and stops at the block's
      // end.
      const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 + 8 * i));
      _mm256_storeu_ps(o + 8 * i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(q)), d));
    }
  });
}

}  // namespace

// The decoders above are local to this file; these specialisations are what other files link to.
// The header only declares the template, so using a type that has no specialisation fails at link
// time.
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::F32>(const std::byte* row, std::int64_t first, std::int64_t count,
                                               float* out) {
  decode_f32(row, first, count, out);
}
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::F16>(const std::byte* row, std::int64_t first, std::int64_t count,
                                               float* out) {
  decode_f16(row, first, count, out);
}
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::Q4_0>(const std::byte* row, std::int64_t first, std::int64_t count,
                                                float* out) {
  decode_q4_0(row, first, count, out);
}
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::Q4_1>(const std::byte* row, std::int64_t first, std::int64_t count,
                                                float* out) {
  decode_q4_1(row, first, count, out);
}
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::Q5_0>(const std::byte* row, std::int64_t first, std::int64_t count,
                                                float* out) {
  decode_q5_0(row, first, count, out);
}
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::Q5_1>(const std::byte* row, std::int64_t first, std::int64_t count,
                                                float* out) {
  decode_q5_1(row, first, count, out);
}
// The last of the seven types in CORVA_WEIGHT_TYPES; a type added to that list needs its
// specialisation here as well.
template <>
CORVA_AVX2 void decode_row_avx2<GgmlType::Q8_0>(const std::byte* row, std::int64_t first, std::int64_t count,
                                                float* out) {
  decode_q8_0(row, first, count, out);
}

}  // namespace corva::asr

#endif
