#pragma once
// AVX2 helpers shared by the kernels compiled for AVX2 with FMA and F16C. Include only from
// files whose functions are called after cpu_features().avx2 was checked.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "asr/kernels/isa_targets.hpp"

namespace corva::asr::avx2 {

// Σ of the 8 lanes: halves added, then pairs, then the last two.
CORVA_AVX2_INLINE float hsum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

// The binary16 value at `p` (any alignment).
CORVA_AVX2_INLINE float half_at(const std::byte* p) {
  std::uint16_t h;
  std::memcpy(&h, p, 2);
  return _cvtsh_ss(h);
}

// 8 floats, or 8 binary16 values widened, from `p` (any alignment).
CORVA_AVX2_INLINE __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
CORVA_AVX2_INLINE __m256 load8(const std::uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
CORVA_AVX2_INLINE __m256 load8_halves(const std::byte* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace corva::asr::avx2
