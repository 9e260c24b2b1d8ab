#pragma once
// AVX-512 helpers shared by the kernels compiled for AVX-512 F/DQ/BW/VL with FMA and F16C.
// Include only from files whose functions are called after cpu_features().avx512 was checked.

#include <cstddef>
#include <cstdint>

// GCC 12 warns inside its own AVX-512 headers (their undefined-vector idiom).
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "asr/kernels/isa_targets.hpp"

namespace corva::asr::avx512 {

// The first `n` of 16 lanes (none for n <= 0, all for n >= 16).
CORVA_AVX512_INLINE __mmask16 lane_mask(std::int64_t n) {
  if (n >= 16) return static_cast<__mmask16>(0xffff);
  if (n <= 0) return 0;
  return static_cast<__mmask16>((1u << n) - 1u);
}

// 16 binary16 values widened, from `p` (any alignment); masked lanes read nothing and are 0.
CORVA_AVX512_INLINE __m512 load16_halves(const std::byte* p) {
  return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
CORVA_AVX512_INLINE __m512 load16_halves(const std::uint16_t* p, __mmask16 mask) {
  return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(mask, p));
}

}  // namespace corva::asr::avx512
