/*
 * Four passes over a float row, each written as scalar, AVX2 and AVX-512 code, and the tables that
 * hand them out. row_passes_for maps an instruction family to its table, and row_passes keeps the
 * best family's table from the first call on. The sums share one 16-lane layout and finish_sum, so
 * they round alike in every family. For elements left after the whole vectors, the AVX2 passes
 * fall back to scalar steps, while the AVX-512 max, find and scale use lane masks.
 */
#include "asr/kernels/row_passes.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include "asr/kernels/simd_avx2.hpp"
#include "asr/kernels/simd_avx512.hpp"
#endif

namespace corva::asr {
namespace {

// One AVX-512 register or two AVX2 registers of floats. The vector sums have this width written
// into them, so it cannot change here alone.
constexpr std::int64_t kLanes = 16;

// The lanes added in order, then the tail after the whole groups.
float finish_sum(const float* lanes, const float* x, std::int64_t i, std::int64_t n) {
  float sum = 0.0f;
  for (std::int64_t k = 0; k < kLanes; ++k) sum += lanes[k];
  // i arrives as the number of elements the lanes already cover, a multiple of 16.
  for (; i < n; ++i) sum += x[i];
  return sum;
}

// The comparison is false for a NaN, which leaves m as it was.
float max_portable(const float* x, std::int64_t n) {
  float m = -INFINITY;
  for (std::int64_t i = 0; i < n; ++i) m = x[i] > m ? x[i] : m;
  return m;
}

// For n = 35, lane 0 holds x[0] + x[16], lane 15 holds x[15] + x[31], and x[32] to x[34] are added
// at the end. Float addition depends on order, so this grouping is part of the result.
float sum_portable(const float* x, std::int64_t n) {
  std::array<float, kLanes> lanes{};
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::int64_t k = 0; k < kLanes; ++k) lanes[static_cast<std::size_t>(k)] += x[i + k];
  }
  return finish_sum(lanes.data(), x, i, n);
}

// A NaN value equals nothing, so searching for one returns n.
std::int64_t find_portable(const float* x, std::int64_t n, float value) {
  std::int64_t i = 0;
  while (i < n && !(x[i] == value)) ++i;
  return i;
}

// Two 24-bit significands multiply to at most 48 bits, which fit in double's 53, so the cast to
// float is the only rounding.
void scale_portable(const float* x, std::int64_t n, float s, float* out) {
  const double factor = s;
  for (std::int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(x[i]) * factor);
}

#if defined(__x86_64__)
// max_ps(v, m) gives m when v is NaN, so NaNs never enter the running maximum.
CORVA_AVX2 float max_avx2(const float* x, std::int64_t n) {
  __m256 a = _mm256_set1_ps(-INFINITY), b = a;
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    a = _mm256_max_ps(_mm256_loadu_ps(x + i), a);
    b = _mm256_max_ps(_mm256_loadu_ps(x + i + 8), b);
  }
  alignas(32) std::array<float, 16> lanes;
  _mm256_store_ps(lanes.data(), a);
  _mm256_store_ps(lanes.data() + 8, b);
  // Lanes that saw no number still hold −∞, so for n below 16 the scalar tail alone decides.
  float m = max_portable(lanes.data(), 16);
  for (; i < n; ++i) m = x[i] > m ? x[i] : m;
  return m;
}

// a carries lanes 0 to 7 and b lanes 8 to 15; storing them in that order gives finish_sum the same
// lanes as sum_portable.
CORVA_AVX2 float sum_avx2(const float* x, std::int64_t n) {
  __m256 a = _mm256_setzero_ps(), b = a;
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    a = _mm256_add_ps(a, _mm256_loadu_ps(x + i));
    b = _mm256_add_ps(b, _mm256_loadu_ps(x + i + 8));
  }
  alignas(32) std::array<float, 16> lanes;
  _mm256_store_ps(lanes.data(), a);
  _mm256_store_ps(lanes.data() + 8, b);
  return finish_sum(lanes.data(), x, i, n);
}

CORVA_AVX2 std::int64_t find_avx2(const float* x, std::int64_t n, float value) {
  const __m256 v = _mm256_set1_ps(value);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const int hits = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(x + i), v, _CMP_EQ_OQ));
    // The lowest set bit is the earliest match: hits of 0b00101000 gives i + 3.
    if (hits) return i + __builtin_ctz(static_cast<unsigned>(hits));
  }
  // Without a match the tail search returns n − i, which makes the total n.
  return i + find_portable(x + i, n - i, value);
}

// Four at a time, as four doubles fill a 256-bit register. Each group is loaded before it is
// stored, so out may be x.
CORVA_AVX2 void scale_avx2(const float* x, std::int64_t n, float s, float* out) {
  const __m256d factor = _mm256_set1_pd(s);
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(x + i)), factor)));
  scale_portable(x + i, n - i, s, out + i);
}

CORVA_AVX512 float max_avx512(const float* x, std::int64_t n) {
  __m512 m = _mm512_set1_ps(-INFINITY);
  for (std::int64_t i = 0; i < n; i += 16) {
    const __mmask16 mask = avx512::lane_mask(n - i);
    // Masked-off lanes keep m instead of taking the zeros of the masked load; otherwise a row of
    // negative values could come out as 0. For n = 20 the second round has mask 0x000f.
    m = _mm512_mask_max_ps(m, mask, _mm512_maskz_loadu_ps(mask, x + i), m);
  }
  return _mm512_reduce_max_ps(m);
}

CORVA_AVX512 float sum_avx512(const float* x, std::int64_t n) {
  __m512 s = _mm512_setzero_ps();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) s = _mm512_add_ps(s, _mm512_loadu_ps(x + i));
  alignas(64) std::array<float, 16> lanes;
  _mm512_store_ps(lanes.data(), s);
  // The tail is not added under a mask: that would put it into the first lanes and change the
  // rounding.
  return finish_sum(lanes.data(), x, i, n);
}

CORVA_AVX512 std::int64_t find_avx512(const float* x, std::int64_t n, float value) {
  const __m512 v = _mm512_set1_ps(value);
  for (std::int64_t i = 0; i < n; i += 16) {
    const __mmask16 mask = avx512::lane_mask(n - i);
    // The mask also limits the comparison, so the zeros loaded past the end cannot match a value
    // of 0.
    const __mmask16 hits = _mm512_mask_cmp_ps_mask(mask, _mm512_maskz_loadu_ps(mask, x + i), v, _CMP_EQ_OQ);
    if (hits) return i + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return n;
}

CORVA_AVX512 void scale_avx512(const float* x, std::int64_t n, float s, float* out) {
  const __m512d factor = _mm512_set1_pd(s);
  for (std::int64_t i = 0; i < n; i += 8) {
    // The cast keeps the low 8 bits: 10 elements left give 0x3ff, cut to 0xff, and 3 left give
    // 0x07.
    const auto mask = static_cast<__mmask8>(avx512::lane_mask(n - i));
    const __m512d wide = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(mask, x + i));
    // The masked store leaves out untouched beyond n.
    _mm256_mask_storeu_ps(out + i, mask, _mm512_cvtpd_ps(_mm512_mul_pd(wide, factor)));
  }
}
#endif

// max and sum have the same signature, so swapping them in these tables would still compile.
constexpr RowPasses kPortable{max_portable, sum_portable, find_portable, scale_portable};
#if defined(__x86_64__)
constexpr RowPasses kAvx2{max_avx2, sum_avx2, find_avx2, scale_avx2};
constexpr RowPasses kAvx512{max_avx512, sum_avx512, find_avx512, scale_avx512};
#endif

}  // namespace

// Any supported family without its own case gets the scalar table, which includes all of them on
// builds that are not x86-64.
const RowPasses* row_passes_for(Isa isa) {
  if (!isa_supported(isa)) return nullptr;
  switch (isa) {
#if defined(__x86_64__)
    case Isa::Avx512: return &kAvx512;
    case Isa::Avx2: return &kAvx2;
#endif
    default: return &kPortable;
  }
}

const RowPasses& row_passes() {
  // Dereferenced without a null test, so best_isa() has to name a family that isa_supported
  // accepts.
  static const RowPasses& best = *row_passes_for(best_isa());
  return best;
}

}  // namespace corva::asr
