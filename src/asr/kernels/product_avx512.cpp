// 14 × 32 register tile (28 accumulators of 16 floats) with AVX-512 FMA; compiled for AVX-512 only here.
#include "asr/kernels/kernel_set.hpp"
#include "asr/kernels/cpu_features.hpp"
#include "asr/kernels/prefetch.hpp"
#include "asr/kernels/row_groups.hpp"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include "asr/kernels/simd_avx512.hpp"

namespace corva::asr::gemm {
namespace {

using avx512::lane_mask;

// A tile takes 14 rows of two 16-float vectors, so 28 accumulators. With the two loaded B vectors
// and the broadcast A element that is 31 of the 32 zmm registers, which leaves no room for another
// row.
constexpr int kMr = 14;
constexpr int kNr = 32;
// Floats of the B panel asked for ahead of the loads (32 steps of k). Packed A is read in order from the
// level-1 or level-2 cache; asking for it ahead as well made the products slower.
constexpr int kBAhead = 1024;

// e^t for t in [-88, 88] (clamped outside), relative error about 2e-7.
CORVA_AVX512_INLINE __m512 exp_ps(__m512 t) {
  // With t as the first operand, max returns the bound when t is NaN, so a NaN comes out as e^-88.
  // A score of minus infinity is likewise raised to -88 and gives about 6e-39 instead of 0.
  t = _mm512_min_ps(_mm512_max_ps(t, _mm512_set1_ps(-88.0f)), _mm512_set1_ps(88.0f));
  // Splits t into n·ln 2 + r with n whole, so r stays within about ±0.347, where a short
  // polynomial is enough. For t = 1, n is 1 and r is 0.30685; e^r is 1.35914, and doubling it
  // gives 2.71828.
  const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(t, _mm512_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT);
  // ln 2 is subtracted in two parts, 0.693359375 - 0.000212194. The first has few significant
  // bits, so its product with n is exact and r keeps its low digits.
  __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), t);
  r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
  __m512 p = _mm512_set1_ps(1.9875691500e-4f);
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.3981999507e-3f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(8.3334519073e-3f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(4.1665795894e-2f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(1.6666665459e-1f));
  p = _mm512_fmadd_ps(p, r, _mm512_set1_ps(5.0000001201e-1f));
  // The last step adds r² times the polynomial to 1 + r, so the two largest terms enter without a
  // rounded coefficient.
  p = _mm512_fmadd_ps(p, _mm512_mul_ps(r, r), _mm512_add_ps(r, _mm512_set1_ps(1.0f)));
  // Scaling by 2^n through scalef also gives denormal results, so the lower clamp can sit at -88,
  // just below the normal float range.
  return _mm512_scalef_ps(p, n);
}

// x·sigmoid(2u) equals the tanh form 0.5·x·(1 + tanh(u)).
CORVA_AVX512_INLINE __m512 gelu_ps(__m512 x) {
  const __m512 x3 = _mm512_mul_ps(_mm512_mul_ps(x, x), x);
  const __m512 u = _mm512_mul_ps(_mm512_set1_ps(0.79788456f), _mm512_fmadd_ps(_mm512_set1_ps(0.044715f), x3, x));
  // For x = 1, u is 0.83356 and e is 0.18879, so the result is 1 / 1.18879 = 0.8412.
  const __m512 e = exp_ps(_mm512_mul_ps(u, _mm512_set1_ps(-2.0f)));
  return _mm512_div_ps(x, _mm512_add_ps(_mm512_set1_ps(1.0f), e));
}

// Turns one slice of the sum over K into stored values. With two slices, the first writes
// alpha·acc + beta·c and the last adds its own alpha·acc to that, then the bias, then the GELU. A
// tile that is both first and last does everything in one pass.
CORVA_AVX512_INLINE __m512 finish(__m512 acc, const float* c, __mmask16 mask, __m512 bias, const TileStore& st) {
  __m512 v = _mm512_mul_ps(acc, _mm512_set1_ps(st.alpha));
  if (!st.first) {
    v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(mask, c));
  } else if (st.beta != 0.0f) {
    // With beta 0 the old contents of c are not read, so they may be uninitialized or NaN.
    v = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(mask, c), _mm512_set1_ps(st.beta), v);
  }
  if (st.last) {
    // The GELU is not linear, so it has to wait until the sum over K and the bias are complete. A
    // missing bias arrives here as a zero vector.
    v = _mm512_add_ps(v, bias);
    if (st.gelu) v = gelu_ps(v);
  }
  return v;
}

// A element (i, k) at a[i·row_step + k·k_step]: packed micro-panels (1, mr) or rows of A itself (lda, 1).
template <bool Packed>
CORVA_AVX512 inline void multiply_tile(std::int64_t kc, const float* a, std::int64_t lda, const float* b, float* c,
                                       std::int64_t ldc, int m, int n, const TileStore& st) {
  __m512 acc[kMr][2];
#pragma GCC unroll 14
  for (int i = 0; i < kMr; ++i) acc[i][0] = acc[i][1] = _mm512_setzero_ps();
  // Rows past m repeat row 0 when A is read in place; their results are never stored.
  const float* rows[kMr];
#pragma GCC unroll 14
  // Row 0 stands in because A may end after row m - 1. A packed panel has no such substitution: it
  // is read 14 wide whatever m is, so it must be laid out at full width.
  for (int i = 0; i < kMr; ++i) rows[i] = Packed ? a + i : a + (i < m ? i : 0) * lda;
  for (std::int64_t k = 0; k < kc; ++k) {
    const __m512 b0 = _mm512_loadu_ps(b);
    const __m512 b1 = _mm512_loadu_ps(b + 16);
    // Element (2, 3) is at a[2 + 3·14] = a[44] in a packed panel and at a[2·lda + 3] in A itself.
    const std::int64_t at = Packed ? k * kMr : k;
    // A prefetch does not fault, so the last steps may ask for addresses past the end of the
    // panel.
    _mm_prefetch(reinterpret_cast<const char*>(b + kBAhead), _MM_HINT_T0);
#pragma GCC unroll 14
    for (int i = 0; i < kMr; ++i) {
      const __m512 ai = _mm512_set1_ps(rows[i][at]);
      acc[i][0] = _mm512_fmadd_ps(ai, b0, acc[i][0]);
      acc[i][1] = _mm512_fmadd_ps(ai, b1, acc[i][1]);
    }
    b += kNr;
  }
  // For n = 20 the masks select 16 and 4 lanes, for n = 10 they select 10 and none. The second
  // count can be negative, so this depends on lane_mask giving no lanes at or below zero.
  const __mmask16 m0 = lane_mask(n), m1 = lane_mask(n - 16);
  // Masked-out lanes are not accessed, so the bias needs only n values from this tile's first
  // column on.
  const __m512 bias0 = st.last && st.bias ? _mm512_maskz_loadu_ps(m0, st.bias) : _mm512_setzero_ps();
  const __m512 bias1 = st.last && st.bias ? _mm512_maskz_loadu_ps(m1, st.bias + 16) : _mm512_setzero_ps();
#pragma GCC unroll 14
  for (int i = 0; i < kMr; ++i) {
    // The loop keeps its constant bound so that the accumulators are indexed by constants after
    // unrolling; the rows from m on are dropped here.
    if (i >= m) break;
    float* row = c + i * ldc;
    _mm512_mask_storeu_ps(row, m0, finish(acc[i][0], row, m0, bias0, st));
    _mm512_mask_storeu_ps(row + 16, m1, finish(acc[i][1], row + 16, m1, bias1, st));
  }
}

CORVA_AVX512 void kernel(std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc, int m, int n,
                         const TileStore& st) {
  multiply_tile<true>(kc, a, 0, b, c, ldc, m, n, st);
}

CORVA_AVX512 void kernel_direct(std::int64_t kc, const float* a, std::int64_t lda, const float* b, float* c,
                                std::int64_t ldc, int m, int n, const TileStore& st) {
  multiply_tile<false>(kc, a, lda, b, c, ldc, m, n, st);
}

CORVA_AVX512 void gelu_row(float* x, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(x + i, gelu_ps(_mm512_loadu_ps(x + i)));
  if (i < n) {
    const __mmask16 mask = lane_mask(static_cast<int>(n - i));
    // The tail goes through the same vector formula, so a value's result does not depend on its
    // position in the row.
    _mm512_mask_storeu_ps(x + i, mask, gelu_ps(_mm512_maskz_loadu_ps(mask, x + i)));
  }
}

// Replaces each x by e^(x - max) and returns their sum. When max is the row's maximum, the
// exponents are at most 0 and nothing overflows.
CORVA_AVX512 float exp_row(float* x, std::int64_t n, float max) {
  const __m512 vmax = _mm512_set1_ps(max);
  __m512 sum = _mm512_setzero_ps();
  for (std::int64_t i = 0; i < n; i += 16) {
    const __mmask16 mask = lane_mask(static_cast<int>(n - i));
    // The lanes past the end load as 0 and would come out as e^-max. They must be zeroed again
    // before the addition, or with max = 2 each would add 0.135 to the sum.
    const __m512 e = _mm512_maskz_mov_ps(mask, exp_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(mask, x + i), vmax)));
    _mm512_mask_storeu_ps(x + i, mask, e);
    sum = _mm512_add_ps(sum, e);
  }
  return _mm512_reduce_add_ps(sum);
}

// Finds the maximum, exponentiates, then scales by the inverse sum. For the row 1, 2, 3 the
// exponentials are 0.135, 0.368 and 1, their sum is 1.503, and the results are 0.090, 0.245 and
// 0.665. The maximum itself contributes e^0 = 1, which keeps the divisor away from zero for finite
// input.
CORVA_AVX512 void softmax_row(float* x, std::int64_t n) {
  __m512 vmax = _mm512_set1_ps(-INFINITY);
  for (std::int64_t i = 0; i < n; i += 16) {
    const __mmask16 mask = lane_mask(static_cast<int>(n - i));
    // Lanes past the end keep the running maximum. Without the mask their zeros would win in a row
    // of negative values.
    vmax = _mm512_mask_max_ps(vmax, mask, vmax, _mm512_maskz_loadu_ps(mask, x + i));
  }
  const __m512 inv = _mm512_set1_ps(1.0f / exp_row(x, n, _mm512_reduce_max_ps(vmax)));
  for (std::int64_t i = 0; i < n; i += 16) {
    const __mmask16 mask = lane_mask(static_cast<int>(n - i));
    _mm512_mask_storeu_ps(x + i, mask, _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, x + i), inv));
  }
}

CORVA_AVX512 void weighted_rows(const float* w, const float* rows, std::int64_t n_rows, std::int64_t ld,
                                std::int64_t width, float* out) {
  for (std::int64_t c0 = 0; c0 < width; c0 += 64) {
    __mmask16 mask[4];
    __m512 acc[4];
    for (int v = 0; v < 4; ++v) {
      // For width 100 the second block starts at column 64 and its four masks cover 16, 16, 4 and
      // 0 lanes.
      mask[v] = lane_mask(static_cast<int>(width - c0 - 16 * v));
      acc[v] = _mm512_setzero_ps();
    }
    for (std::int64_t j = 0; j < n_rows; ++j) {
      const __m512 wj = _mm512_set1_ps(w[j]);
      const float* row = rows + j * ld + c0;
      for (int v = 0; v < 4; ++v) acc[v] = _mm512_fmadd_ps(wj, _mm512_maskz_loadu_ps(mask[v], row + 16 * v), acc[v]);
    }
    for (int v = 0; v < 4; ++v) _mm512_mask_storeu_ps(out + c0 + 16 * v, mask[v], acc[v]);
  }
}

CORVA_AVX512_INLINE __m512 load_halves(const std::uint16_t* p, __mmask16 mask) {
  return avx512::load16_halves(p, mask);
}

// Dot products of Q query rows with the key rows, each key row's halves widened once for all the queries;
// Q = 1 is half_dots itself, so a query's results are the same alone or with others.
template <int Q>
CORVA_AVX512_INLINE void half_dots_group(const float* q, std::int64_t q_ld, const std::uint16_t* rows,
                                         std::int64_t n_rows, std::int64_t ld, std::int64_t width, float scale,
                                         float* out, std::int64_t out_ld, float* max_out, std::int64_t max_ld) {
  float max[Q];
  for (int r = 0; r < Q; ++r) max[r] = -INFINITY;
  for (std::int64_t j = 0; j < n_rows; ++j) {
    const std::uint16_t* row = rows + j * ld;
    stream_ahead(row);
    stream_ahead(row + 32);
    __m512 acc0[Q], acc1[Q];
    // Alternate vectors go into two sums, so consecutive fused additions need not wait for each
    // other.
    for (int r = 0; r < Q; ++r) acc0[r] = acc1[r] = _mm512_setzero_ps();
    std::int64_t c = 0;
    for (; c + 32 <= width; c += 32) {
      const __m512 k0 = load_halves(row + c, 0xffff), k1 = load_halves(row + c + 16, 0xffff);
      for (int r = 0; r < Q; ++r) {
        acc0[r] = _mm512_fmadd_ps(_mm512_loadu_ps(q + r * q_ld + c), k0, acc0[r]);
        acc1[r] = _mm512_fmadd_ps(_mm512_loadu_ps(q + r * q_ld + c + 16), k1, acc1[r]);
      }
    }
    // Runs at most twice, always into the first sum. Width 60 leaves 28 columns, taken as 16 and
    // then 12.
    for (; c < width; c += 16) {
      const __mmask16 mask = lane_mask(static_cast<int>(width - c));
      const __m512 k = load_halves(row + c, mask);
      for (int r = 0; r < Q; ++r) acc0[r] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(mask, q + r * q_ld + c), k, acc0[r]);
    }
    for (int r = 0; r < Q; ++r) {
      const float v = _mm512_reduce_add_ps(_mm512_add_ps(acc0[r], acc1[r])) * scale;
      out[r * out_ld + j] = v;
      // The comparison is false for a NaN score, so the running maximum survives it. With no key
      // rows the maximum stays at minus infinity.
      max[r] = std::max(max[r], v);
    }
  }
  for (int r = 0; r < Q; ++r) max_out[r * max_ld] = max[r];
}

CORVA_AVX512 float half_dots(const float* q, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                             std::int64_t width, float scale, float* out) {
  float max;
  // The strides can be 0 because a single query only ever uses index 0.
  half_dots_group<1>(q, 0, rows, n_rows, ld, width, scale, out, 0, &max, 0);
  return max;
}

// Queries taken together at most: their accumulators stay in registers.
constexpr int kDotQueries = 5;

CORVA_AVX512 void half_dots_rows(const float* q, std::int64_t q_ld, int n_q, const std::uint16_t* rows,
                                 std::int64_t n_rows, std::int64_t ld, std::int64_t width, float scale, float* out,
                                 std::int64_t out_ld, float* max_out, std::int64_t max_ld) {
  for_row_groups<kDotQueries>(n_q, [&]<int Q>(int first) CORVA_AVX512 {
    // The index of the group's first query moves q, out and max_out by their own strides, while
    // the key rows are shared and streamed again for each group.
    half_dots_group<Q>(q + first * q_ld, q_ld, rows, n_rows, ld, width, scale, out + first * out_ld, out_ld,
                       max_out + first * max_ld, max_ld);
  });
}

// Weighted sums of the value rows for Q weight rows, each value row widened once for all of them; Q = 1 is
// weighted_half_rows itself.
template <int Q>
CORVA_AVX512_INLINE void weighted_half_group(const float* w, std::int64_t w_ld, const std::uint16_t* rows,
                                             std::int64_t n_rows, std::int64_t ld, std::int64_t width, float* out,
                                             std::int64_t out_ld) {
  for (std::int64_t c0 = 0; c0 < width; c0 += 64) {
    __mmask16 mask[4];
    // Value rows alternate between two sums that are joined at the end. The order of additions is
    // therefore the same for every Q, and changing it for one Q would make grouped and single
    // results differ in rounding.
    __m512 even[Q][4], odd[Q][4];
    for (int v = 0; v < 4; ++v) {
      mask[v] = lane_mask(static_cast<int>(width - c0 - 16 * v));
      for (int r = 0; r < Q; ++r) even[r][v] = odd[r][v] = _mm512_setzero_ps();
    }
    std::int64_t j = 0;
    for (; j + 2 <= n_rows; j += 2) {
      const std::uint16_t* row0 = rows + j * ld + c0;
      const std::uint16_t* row1 = row0 + ld;
      // Two vectors of halves are 64 bytes, one cache line, so every second vector is enough.
      for (int v = 0; v < 4; v += 2) {
        stream_ahead(row0 + 16 * v);
        stream_ahead(row1 + 16 * v);
      }
      __m512 h0[4], h1[4];
      for (int v = 0; v < 4; ++v) {
        h0[v] = load_halves(row0 + 16 * v, mask[v]);
        h1[v] = load_halves(row1 + 16 * v, mask[v]);
      }
      for (int r = 0; r < Q; ++r) {
        const __m512 w0 = _mm512_set1_ps(w[r * w_ld + j]), w1 = _mm512_set1_ps(w[r * w_ld + j + 1]);
        for (int v = 0; v < 4; ++v) {
          even[r][v] = _mm512_fmadd_ps(w0, h0[v], even[r][v]);
          odd[r][v] = _mm512_fmadd_ps(w1, h1[v], odd[r][v]);
        }
      }
    }
    // An odd row count leaves a row with an even index, which belongs in the even sum: five rows
    // split into 0, 2, 4 and 1, 3.
    if (j < n_rows) {
      const std::uint16_t* row = rows + j * ld + c0;
      for (int v = 0; v < 4; ++v) {
        const __m512 h = load_halves(row + 16 * v, mask[v]);
        for (int r = 0; r < Q; ++r) even[r][v] = _mm512_fmadd_ps(_mm512_set1_ps(w[r * w_ld + j]), h, even[r][v]);
      }
    }
    for (int r = 0; r < Q; ++r) {
      for (int v = 0; v < 4; ++v) {
        _mm512_mask_storeu_ps(out + r * out_ld + c0 + 16 * v, mask[v], _mm512_add_ps(even[r][v], odd[r][v]));
      }
    }
  }
}

CORVA_AVX512 void weighted_half_rows(const float* w, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                                     std::int64_t width, float* out) {
  weighted_half_group<1>(w, 0, rows, n_rows, ld, width, out, 0);
}

// Weight rows taken together at most: two rows' accumulators and two widened value rows fill the registers.
constexpr int kWeightedQueries = 2;

CORVA_AVX512 void weighted_half_rows_many(const float* w, std::int64_t w_ld, int n_w, const std::uint16_t* rows,
                                          std::int64_t n_rows, std::int64_t ld, std::int64_t width, float* out,
                                          std::int64_t out_ld) {
  for_row_groups<kWeightedQueries>(n_w, [&]<int Q>(int first) CORVA_AVX512 {
    weighted_half_group<Q>(w + first * w_ld, w_ld, rows, n_rows, ld, width, out + first * out_ld, out_ld);
  });
}

CORVA_AVX512 void to_half(const float* x, std::uint16_t* out, std::int64_t n) {
  for (std::int64_t i = 0; i < n; i += 16) {
    const __mmask16 mask = lane_mask(static_cast<int>(n - i));
    // Rounds to nearest, ties to even; magnitudes too large for binary16 become infinity.
    const __m256i h =
        _mm512_cvtps_ph(_mm512_maskz_loadu_ps(mask, x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm256_mask_storeu_epi16(out + i, mask, h);
  }
}

}  // namespace

}  // namespace corva::asr::gemm

namespace corva::asr {

const KernelSet* avx512_kernel_set() {
  // Built once, on the first call, and before the CPU check below. Whatever this initializer runs
  // must therefore not need AVX-512 itself.
  static const KernelSet set = [] {
    using namespace gemm;
    // The entries are positional and must keep the order KernelSet expects; the many-row kernels
    // are set by name afterwards.
    KernelSet s{"avx512",           Isa::Avx512, kMr,         kNr,           kernel,
                kernel_direct,      gelu_row,    softmax_row, weighted_rows, half_dots,
                weighted_half_rows, exp_row,     to_half,     nullptr};
    s.half_dots_rows = half_dots_rows;
    s.weighted_half_rows_many = weighted_half_rows_many;
    fill_avx512_dots(s);
    return s;
  }();
  return cpu_features().avx512 ? &set : nullptr;
}

}  // namespace corva::asr

#else

namespace corva::asr {
// Other architectures get the same null answer as an x86-64 CPU without AVX-512, so callers need
// only one test.
const KernelSet* avx512_kernel_set() { return nullptr; }
}  // namespace corva::asr

#endif
