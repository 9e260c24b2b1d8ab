/*
 * Computes e^(x − shift) for float rows, working in double inside the vector lanes.
 * exact_exp_shifted picks one function through exact_exp_for on its first call and keeps it; the
 * AVX2 and AVX-512 loops feed exp4 and exp8, the portable loop calls std::exp. Both lane versions
 * share the table, the constants and the order of operations, which must stay the same for their
 * results to agree bit for bit.
 */
#include "asr/kernels/exact_exp.hpp"

#include <cmath>

#include "asr/kernels/cpu_features.hpp"

#if defined(__x86_64__)
#include "asr/kernels/simd_avx2.hpp"
#include "asr/kernels/simd_avx512.hpp"
#endif

namespace corva::asr {
namespace {

#if defined(__x86_64__)
// Bits of 2^(i/32) less i << 47, so that adding k << 47 for k = 32·e + i gives 2^(k/32).
alignas(64) constexpr std::uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr double kInvLn2Scaled = 0x1.71547652b82fep+0 * 32;
constexpr double kRoundShift = 0x1.8p+52;  // adding it rounds a double below 2^51 to an integer
// The remainder r counts 32nds of a power of two, so a coefficient is divided by 32 once per power
// of r it multiplies.
constexpr double kC0 = 0x1.c6af84b912394p-5 / (32.0 * 32.0 * 32.0);
constexpr double kC1 = 0x1.ebfce50fac4f3p-3 / (32.0 * 32.0);
constexpr double kC2 = 0x1.62e42ff0c52d6p-1 / 32.0;
// Beyond these expf gives +inf and 0.
constexpr float kOverflowAbove = 0x1.62e42ep6f;
constexpr float kUnderflowBelow = -0x1.9fe368p6f;

// For x = 1, z is about 46.166, giving k = 46 = 32·1 + 14 and r ≈ 0.166. The table step gives
// 2^(46/32) ≈ 2.7085 and the polynomial 2^(r/32) ≈ 1.0036, whose product is about 2.7183.
CORVA_AVX2_INLINE __m128 exp4(__m128 x) {
  const __m256d xd = _mm256_cvtps_pd(x);
  const __m256d z = _mm256_mul_pd(_mm256_set1_pd(kInvLn2Scaled), xd);
  __m256d kd = _mm256_add_pd(z, _mm256_set1_pd(kRoundShift));
  // With kRoundShift added, the low bits of the double hold k in two's complement, so masking and
  // shifting them works for negative k too: k = −1 gives index 31 and exponent −1. They must be
  // taken before the shift is subtracted again.
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, _mm256_set1_pd(kRoundShift));
  const __m256d r = _mm256_sub_pd(z, kd);
  const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
  __m256i t = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExp2Table), index, 8);
  t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 47));
  const __m256d cubic = _mm256_fmadd_pd(_mm256_set1_pd(kC0), r, _mm256_set1_pd(kC1));
  __m256d y = _mm256_fmadd_pd(_mm256_set1_pd(kC2), r, _mm256_set1_pd(1.0));
  y = _mm256_fmadd_pd(cubic, _mm256_mul_pd(r, r), y);
  __m128 e = _mm256_cvtpd_ps(_mm256_mul_pd(y, _mm256_castsi256_pd(t)));
  // An infinite x makes r NaN, and the two range masks overwrite that result. A NaN x fails both
  // ordered comparisons and stays NaN.
  e = _mm_blendv_ps(e, _mm_set1_ps(INFINITY), _mm_cmpgt_ps(x, _mm_set1_ps(kOverflowAbove)));
  // −∞ and NaN-free inputs below the underflow bound give 0.
  return _mm_andnot_ps(_mm_cmplt_ps(x, _mm_set1_ps(kUnderflowBelow)), e);
}

CORVA_AVX2 void exp_shifted_avx2(const float* x, std::int64_t n, float shift, float* out) {
  const __m128 s = _mm_set1_ps(shift);
  std::int64_t i = 0;
  // Each group is loaded before it is stored, which lets out be x itself.
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, exp4(_mm_sub_ps(_mm_loadu_ps(x + i), s)));
  for (; i < n; ++i) out[i] = std::exp(x[i] - shift);
}

// exp4's computation on 8 lanes; the table is looked up in registers.
CORVA_AVX512_INLINE __m256 exp8(__m256 x) {
  const __m512d xd = _mm512_cvtps_pd(x);
  const __m512d z = _mm512_mul_pd(_mm512_set1_pd(kInvLn2Scaled), xd);
  __m512d kd = _mm512_add_pd(z, _mm512_set1_pd(kRoundShift));
  const __m512i ki = _mm512_castpd_si512(kd);
  kd = _mm512_sub_pd(kd, _mm512_set1_pd(kRoundShift));
  const __m512d r = _mm512_sub_pd(z, kd);
  // Bits 0–3 of the index pick one of 16 entries from a pair of table rows, bit 4 picks the pair.
  const __m512i low = _mm512_permutex2var_epi64(_mm512_load_si512(kExp2Table), ki, _mm512_load_si512(kExp2Table + 8));
  const __m512i high =
      _mm512_permutex2var_epi64(_mm512_load_si512(kExp2Table + 16), ki, _mm512_load_si512(kExp2Table + 24));
  // The permutes ignore index bits above bit 3, so ki needs no masking: k = 21 (10101 in binary)
  // takes entry 5 of the upper half, kExp2Table[21].
  __m512i t = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(ki, _mm512_set1_epi64(16)), low, high);
  t = _mm512_add_epi64(t, _mm512_slli_epi64(ki, 47));
  const __m512d cubic = _mm512_fmadd_pd(_mm512_set1_pd(kC0), r, _mm512_set1_pd(kC1));
  __m512d y = _mm512_fmadd_pd(_mm512_set1_pd(kC2), r, _mm512_set1_pd(1.0));
  y = _mm512_fmadd_pd(cubic, _mm512_mul_pd(r, r), y);
  __m256 e = _mm512_cvtpd_ps(_mm512_mul_pd(y, _mm512_castsi512_pd(t)));
  e = _mm256_mask_blend_ps(_mm256_cmp_ps_mask(x, _mm256_set1_ps(kOverflowAbove), _CMP_GT_OQ), e,
                           _mm256_set1_ps(INFINITY));
  return _mm256_maskz_mov_ps(~_mm256_cmp_ps_mask(x, _mm256_set1_ps(kUnderflowBelow), _CMP_LT_OQ), e);
}

CORVA_AVX512 void exp_shifted_avx512(const float* x, std::int64_t n, float shift, float* out) {
  const __m256 s = _mm256_set1_ps(shift);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), s)));
  if (i < n) {
    // One to seven floats remain; three give the mask 0b111. The masked load and store leave
    // memory past the row untouched.
    const auto mask = static_cast<__mmask8>((1u << (n - i)) - 1u);
    _mm256_mask_storeu_ps(out + i, mask, exp8(_mm256_sub_ps(_mm256_maskz_loadu_ps(mask, x + i), s)));
  }
}
#endif

void exp_shifted_portable(const float* x, std::int64_t n, float shift, float* out) {
  for (std::int64_t i = 0; i < n; ++i) out[i] = std::exp(x[i] - shift);
}

}  // namespace

ExactExp exact_exp_for(Isa isa) {
  if (!isa_supported(isa)) return nullptr;
  switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return exp_shifted_avx512;
    case Isa::Avx2: return exp_shifted_avx2;
#endif
    // A supported Isa without a vector version in this build gets the scalar loop.
    default: return exp_shifted_portable;
  }
}

void exact_exp_shifted(const float* x, std::int64_t n, float shift, float* out) {
  // fn is called without a null check, so best_isa() must return a family that isa_supported
  // accepts.
  static const ExactExp fn = exact_exp_for(best_isa());
  fn(x, n, shift, out);
}

}  // namespace corva::asr
