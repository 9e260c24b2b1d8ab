// 6 × 16 register tile (12 accumulators of 8 floats) with AVX2 FMA; compiled for AVX2 only here.
#include "asr/kernels/kernel_set.hpp"
#include "asr/kernels/cpu_features.hpp"
#include "asr/kernels/prefetch.hpp"
#include "asr/kernels/row_groups.hpp"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include "asr/kernels/simd_avx2.hpp"

namespace corva::asr::gemm {
namespace {

using avx2::hsum;
using avx2::load8;

constexpr int kMr = 6;
constexpr int kNr = 16;

// e^t for t in [-88, 88] (clamped outside), relative error about 2e-7.
CORVA_AVX2_INLINE __m256 exp_ps(__m256 t) {
  t = _mm256_min_ps(_mm256_max_ps(t, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
  const __m256 n =
      _mm256_round_ps(_mm256_mul_ps(t, _mm256_set1_ps(1.44269504f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), t);
  r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
  __m256 p = _mm256_set1_ps(1.9875691500e-4f);
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
  p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
  p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
  const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

// x·sigmoid(2u) equals the tanh form 0.5·x·(1 + tanh(u)).
CORVA_AVX2_INLINE __m256 gelu_ps(__m256 x) {
  const __m256 x3 = _mm256_mul_ps(_mm256_mul_ps(x, x), x);
  const __m256 u = _mm256_mul_ps(_mm256_set1_ps(0.79788456f), _mm256_fmadd_ps(_mm256_set1_ps(0.044715f), x3, x));
  const __m256 e = exp_ps(_mm256_mul_ps(u, _mm256_set1_ps(-2.0f)));
  return _mm256_div_ps(x, _mm256_add_ps(_mm256_set1_ps(1.0f), e));
}

CORVA_AVX2_INLINE __m256 finish(__m256 acc, const float* c, const float* bias, const TileStore& st) {
  __m256 v = _mm256_mul_ps(acc, _mm256_set1_ps(st.alpha));
  if (!st.first) {
    v = _mm256_add_ps(v, _mm256_loadu_ps(c));
  } else if (st.beta != 0.0f) {
    v = _mm256_fmadd_ps(_mm256_loadu_ps(c), _mm256_set1_ps(st.beta), v);
  }
  if (st.last) {
    if (bias != nullptr) v = _mm256_add_ps(v, _mm256_loadu_ps(bias));
    if (st.gelu) v = gelu_ps(v);
  }
  return v;
}

// Stores a partial tile (m < kMr or n < kNr), held in `tile`, through a staging row.
CORVA_AVX2 void store_partial(const float (&tile)[kMr][kNr], float* c, std::int64_t ldc, int m, int n,
                              const TileStore& st) {
  alignas(32) float stage[kNr];
  alignas(32) float bias[kNr] = {};
  if (st.bias != nullptr) {
    for (int j = 0; j < n; ++j) bias[j] = st.bias[j];
  }
  for (int i = 0; i < m; ++i) {
    float* row = c + i * ldc;
    for (int j = 0; j < kNr; ++j) stage[j] = j < n ? row[j] : 0.0f;
    _mm256_store_ps(stage, finish(_mm256_load_ps(tile[i]), stage, bias, st));
    _mm256_store_ps(stage + 8, finish(_mm256_load_ps(tile[i] + 8), stage + 8, bias + 8, st));
    for (int j = 0; j < n; ++j) row[j] = stage[j];
  }
}

// A element (i, k) at a[i + k·kMr] (a packed micro-panel) or at a[i·lda + k] (rows of A itself). The
// accumulators are indexed by constants only, so they stay in registers through the loop over K.
template <bool Packed>
CORVA_AVX2_INLINE void multiply_tile(std::int64_t kc, const float* a, std::int64_t lda, const float* b, float* c,
                                     std::int64_t ldc, int m, int n, const TileStore& st) {
  __m256 acc[kMr][2];
#pragma GCC unroll 6
  for (int i = 0; i < kMr; ++i) acc[i][0] = acc[i][1] = _mm256_setzero_ps();
  // Rows past m repeat row 0 when A is read in place; their results are never stored.
  const float* rows[kMr];
#pragma GCC unroll 6
  for (int i = 0; i < kMr; ++i) rows[i] = Packed ? a + i : a + (i < m ? i : 0) * lda;
  for (std::int64_t k = 0; k < kc; ++k) {
    const __m256 b0 = _mm256_loadu_ps(b);
    const __m256 b1 = _mm256_loadu_ps(b + 8);
    const std::int64_t at = Packed ? k * kMr : k;
#pragma GCC unroll 6
    for (int i = 0; i < kMr; ++i) {
      const __m256 ai = _mm256_broadcast_ss(rows[i] + at);
      acc[i][0] = _mm256_fmadd_ps(ai, b0, acc[i][0]);
      acc[i][1] = _mm256_fmadd_ps(ai, b1, acc[i][1]);
    }
    b += kNr;
  }
  if (m == kMr && n == kNr) {
#pragma GCC unroll 6
    for (int i = 0; i < kMr; ++i) {
      float* row = c + i * ldc;
      _mm256_storeu_ps(row, finish(acc[i][0], row, st.bias, st));
      _mm256_storeu_ps(row + 8, finish(acc[i][1], row + 8, st.bias ? st.bias + 8 : nullptr, st));
    }
    return;
  }
  alignas(32) float tile[kMr][kNr];
#pragma GCC unroll 6
  for (int i = 0; i < kMr; ++i) {
    _mm256_store_ps(tile[i], acc[i][0]);
    _mm256_store_ps(tile[i] + 8, acc[i][1]);
  }
  store_partial(tile, c, ldc, m, n, st);
}

CORVA_AVX2 void kernel(std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc, int m, int n,
                       const TileStore& st) {
  multiply_tile<true>(kc, a, 0, b, c, ldc, m, n, st);
}

CORVA_AVX2 void kernel_direct(std::int64_t kc, const float* a, std::int64_t lda, const float* b, float* c,
                              std::int64_t ldc, int m, int n, const TileStore& st) {
  multiply_tile<false>(kc, a, lda, b, c, ldc, m, n, st);
}

CORVA_AVX2 void gelu_row(float* x, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, gelu_ps(_mm256_loadu_ps(x + i)));
  for (; i < n; ++i) x[i] = gelu_scalar(x[i]);
}

CORVA_AVX2 float exp_row(float* x, std::int64_t n, float max) {
  const __m256 vmax = _mm256_set1_ps(max);
  __m256 vsum = _mm256_setzero_ps();
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 e = exp_ps(_mm256_sub_ps(_mm256_loadu_ps(x + i), vmax));
    _mm256_storeu_ps(x + i, e);
    vsum = _mm256_add_ps(vsum, e);
  }
  float sum = hsum(vsum);
  for (; i < n; ++i) {
    x[i] = std::exp(x[i] - max);
    sum += x[i];
  }
  return sum;
}

// The maximum is exact in any order; vmaxps keeps the running maximum where x is NaN, as std::max does.
CORVA_AVX2 void softmax_row(float* x, std::int64_t n) {
  __m256 vmax = _mm256_set1_ps(-INFINITY);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) vmax = _mm256_max_ps(_mm256_loadu_ps(x + i), vmax);
  __m128 m4 = _mm_max_ps(_mm256_castps256_ps128(vmax), _mm256_extractf128_ps(vmax, 1));
  m4 = _mm_max_ps(m4, _mm_movehl_ps(m4, m4));
  m4 = _mm_max_ss(m4, _mm_movehdup_ps(m4));
  float max = _mm_cvtss_f32(m4);
  for (; i < n; ++i) max = std::max(max, x[i]);
  const float inv = 1.0f / exp_row(x, n, max);
  const __m256 vinv = _mm256_set1_ps(inv);
  i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), vinv));
  for (; i < n; ++i) x[i] *= inv;
}

CORVA_AVX2 inline float scalar(float v) { return v; }
CORVA_AVX2 inline float scalar(std::uint16_t h) { return _cvtsh_ss(h); }

// out[c] = Σ_j w[j]·rows[j·ld + c] for rows of floats or of binary16.
// Each column's sum is the same whatever span of columns it is taken in: 64 at once where the width has
// them (a binary16 row of 64 is two cache lines, read in one pass), then 32.
template <class Element>
CORVA_AVX2 void weighted_rows_of(const float* w, const Element* rows, std::int64_t n_rows, std::int64_t ld,
                                 std::int64_t width, float* out) {
  std::int64_t c0 = 0;
  for (; c0 + 64 <= width; c0 += 64) {
    __m256 acc[8];
    for (int v = 0; v < 8; ++v) acc[v] = _mm256_setzero_ps();
    for (std::int64_t j = 0; j < n_rows; ++j) {
      const __m256 wj = _mm256_set1_ps(w[j]);
      const Element* row = rows + j * ld + c0;
      stream_ahead(row);
      stream_ahead(row + 32);
      if constexpr (sizeof(Element) == 4) {
        stream_ahead(row + 16);
        stream_ahead(row + 48);
      }
      for (int v = 0; v < 8; ++v) acc[v] = _mm256_fmadd_ps(wj, load8(row + 8 * v), acc[v]);
    }
    for (int v = 0; v < 8; ++v) _mm256_storeu_ps(out + c0 + 8 * v, acc[v]);
  }
  for (; c0 + 32 <= width; c0 += 32) {
    __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    for (std::int64_t j = 0; j < n_rows; ++j) {
      const __m256 wj = _mm256_set1_ps(w[j]);
      const Element* row = rows + j * ld + c0;
      stream_ahead(row);
      if constexpr (sizeof(Element) == 4) stream_ahead(row + 16);
      for (int v = 0; v < 4; ++v) acc[v] = _mm256_fmadd_ps(wj, load8(row + 8 * v), acc[v]);
    }
    for (int v = 0; v < 4; ++v) _mm256_storeu_ps(out + c0 + 8 * v, acc[v]);
  }
  for (std::int64_t c = c0; c < width; ++c) {
    float sum = 0.0f;
    for (std::int64_t j = 0; j < n_rows; ++j) sum += w[j] * scalar(rows[j * ld + c]);
    out[c] = sum;
  }
}

CORVA_AVX2 void weighted_rows(const float* w, const float* rows, std::int64_t n_rows, std::int64_t ld,
                              std::int64_t width, float* out) {
  weighted_rows_of(w, rows, n_rows, ld, width, out);
}

CORVA_AVX2 void weighted_half_rows(const float* w, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                                   std::int64_t width, float* out) {
  weighted_rows_of(w, rows, n_rows, ld, width, out);
}

// Lane r: the sum of the 8 lanes of a[r].
CORVA_AVX2_INLINE __m256 reduce_rows8(const __m256 (&a)[8]) {
  const __m256 h0 = _mm256_hadd_ps(_mm256_hadd_ps(a[0], a[1]), _mm256_hadd_ps(a[2], a[3]));
  const __m256 h1 = _mm256_hadd_ps(_mm256_hadd_ps(a[4], a[5]), _mm256_hadd_ps(a[6], a[7]));
  return _mm256_add_ps(_mm256_permute2f128_ps(h0, h1, 0x20), _mm256_permute2f128_ps(h0, h1, 0x31));
}

// Key rows scored together: their sums reduce to one vector of scores.
constexpr int kKeyRows = 8;

// The scores of Q queries against the key rows, each key row widened once for all of them. A query's
// score of a row: the products of the width's whole vectors of 8 summed lane-wise in column order (even
// and odd vectors apart, then added), the lanes added (eight rows at once, a single row as hsum adds them), then the last columns in order,
// then the scale. A query's operations do not depend on Q, so its results are the same alone or with others.
template <int Q>
CORVA_AVX2_INLINE void half_dots_group(const float* q, std::int64_t q_ld, const std::uint16_t* rows,
                                       std::int64_t n_rows, std::int64_t ld, std::int64_t width, float scale,
                                       float* out, std::int64_t out_ld, float* max_out, std::int64_t max_ld) {
  const std::int64_t whole = width / 8 * 8;
  const __m256 vscale = _mm256_set1_ps(scale);
  __m256 vmax[Q];
  for (int r = 0; r < Q; ++r) vmax[r] = _mm256_set1_ps(-INFINITY);
  // One key row's lane-wise sums for every query: alternate vectors in two sums, then added.
  auto row_sums = [&](const std::uint16_t* row, __m256 (&acc)[Q]) CORVA_AVX2_INLINE_LAMBDA {
    stream_ahead(row);
    stream_ahead(row + 32);
    __m256 odd[Q];
    for (int r = 0; r < Q; ++r) acc[r] = odd[r] = _mm256_setzero_ps();
    std::int64_t c = 0;
    for (; c + 16 <= whole; c += 16) {
      const __m256 k0 = load8(row + c), k1 = load8(row + c + 8);
      for (int r = 0; r < Q; ++r) {
        acc[r] = _mm256_fmadd_ps(_mm256_loadu_ps(q + r * q_ld + c), k0, acc[r]);
        odd[r] = _mm256_fmadd_ps(_mm256_loadu_ps(q + r * q_ld + c + 8), k1, odd[r]);
      }
    }
    if (c < whole) {
      const __m256 k0 = load8(row + c);
      for (int r = 0; r < Q; ++r) acc[r] = _mm256_fmadd_ps(_mm256_loadu_ps(q + r * q_ld + c), k0, acc[r]);
    }
    for (int r = 0; r < Q; ++r) acc[r] = _mm256_add_ps(acc[r], odd[r]);
  };
  std::int64_t j = 0;
  for (; j + kKeyRows <= n_rows; j += kKeyRows) {
    __m256 sums[Q][kKeyRows];
    for (int i = 0; i < kKeyRows; ++i) {
      __m256 acc[Q];
      row_sums(rows + (j + i) * ld, acc);
      for (int r = 0; r < Q; ++r) sums[r][i] = acc[r];
    }
    for (int r = 0; r < Q; ++r) {
      __m256 v = reduce_rows8(sums[r]);
      if (whole < width) {
        alignas(32) float lanes[kKeyRows];
        _mm256_store_ps(lanes, v);
        const float* qr = q + r * q_ld;
        for (int i = 0; i < kKeyRows; ++i) {
          const std::uint16_t* row = rows + (j + i) * ld;
          for (std::int64_t c = whole; c < width; ++c) lanes[i] += qr[c] * _cvtsh_ss(row[c]);
        }
        v = _mm256_load_ps(lanes);
      }
      v = _mm256_mul_ps(v, vscale);
      _mm256_storeu_ps(out + r * out_ld + j, v);
      vmax[r] = _mm256_max_ps(v, vmax[r]);  // keeps the running maximum where v is NaN
    }
  }
  float max[Q];
  for (int r = 0; r < Q; ++r) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, vmax[r]);
    max[r] = *std::max_element(lanes, lanes + 8);
  }
  for (; j < n_rows; ++j) {
    const std::uint16_t* row = rows + j * ld;
    __m256 acc[Q];
    row_sums(row, acc);
    for (int r = 0; r < Q; ++r) {
      const float* qr = q + r * q_ld;
      float sum = hsum(acc[r]);
      for (std::int64_t c = whole; c < width; ++c) sum += qr[c] * _cvtsh_ss(row[c]);
      const float v = sum * scale;
      out[r * out_ld + j] = v;
      max[r] = std::max(max[r], v);
    }
  }
  for (int r = 0; r < Q; ++r) max_out[r * max_ld] = max[r];
}

CORVA_AVX2 float half_dots(const float* q, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                           std::int64_t width, float scale, float* out) {
  float max = -INFINITY;
  half_dots_group<1>(q, 0, rows, n_rows, ld, width, scale, out, 0, &max, 0);
  return max;
}

// Queries taken together at most: their accumulators and the widened key fill the registers.
constexpr int kDotQueries = 5;

// Value rows of 64 binary16 values (the heads of every model) widened a block at a time into floats, which
// then meet each weight row in turn.
constexpr int kStagedWidth = 64;
constexpr int kStagedRows = 32;

// Rows [0, n) (n ≤ kStagedRows) of 64 values each, at `ld` apart, into `block`.
CORVA_AVX2_INLINE void widen_rows64(const std::uint16_t* rows, std::int64_t n, std::int64_t ld, float* block) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint16_t* row = rows + i * ld;
    stream_ahead(row);
    stream_ahead(row + 32);
    for (int c = 0; c < kStagedWidth; c += 8) _mm256_store_ps(block + i * kStagedWidth + c, load8(row + c));
  }
}

CORVA_AVX2 void half_dots_rows(const float* q, std::int64_t q_ld, int n_q, const std::uint16_t* rows,
                               std::int64_t n_rows, std::int64_t ld, std::int64_t width, float scale, float* out,
                               std::int64_t out_ld, float* max_out, std::int64_t max_ld) {
  for_row_groups<kDotQueries>(n_q, [&]<int Q>(int first) CORVA_AVX2 {
    half_dots_group<Q>(q + first * q_ld, q_ld, rows, n_rows, ld, width, scale, out + first * out_ld, out_ld,
                       max_out + first * max_ld, max_ld);
  });
}

// weighted_half_rows for Q weight rows at once, each value row widened once for all of them, every row's
// operations those of weighted_half_rows in its order.
template <int Q>
CORVA_AVX2_INLINE void weighted_half_group(const float* w, std::int64_t w_ld, const std::uint16_t* rows,
                                           std::int64_t n_rows, std::int64_t ld, std::int64_t width, float* out,
                                           std::int64_t out_ld) {
  std::int64_t c0 = 0;
  for (; c0 + 32 <= width; c0 += 32) {
    __m256 acc[Q][4];
    for (int r = 0; r < Q; ++r)
      for (int v = 0; v < 4; ++v) acc[r][v] = _mm256_setzero_ps();
    for (std::int64_t j = 0; j < n_rows; ++j) {
      const std::uint16_t* row = rows + j * ld + c0;
      stream_ahead(row);
      __m256 h[4];
      for (int v = 0; v < 4; ++v) h[v] = load8(row + 8 * v);
      for (int r = 0; r < Q; ++r) {
        const __m256 wj = _mm256_set1_ps(w[r * w_ld + j]);
        for (int v = 0; v < 4; ++v) acc[r][v] = _mm256_fmadd_ps(wj, h[v], acc[r][v]);
      }
    }
    for (int r = 0; r < Q; ++r)
      for (int v = 0; v < 4; ++v) _mm256_storeu_ps(out + r * out_ld + c0 + 8 * v, acc[r][v]);
  }
  for (int r = 0; r < Q; ++r) {
    const float* wr = w + r * w_ld;
    for (std::int64_t c = c0; c < width; ++c) {
      float sum = 0.0f;
      for (std::int64_t j = 0; j < n_rows; ++j) sum += wr[j] * scalar(rows[j * ld + c]);
      out[r * out_ld + c] = sum;
    }
  }
}

// Weight rows taken together at most: three rows' accumulators and a widened value row fill the registers.
constexpr int kWeightedQueries = 3;

// weighted_rows_of's arithmetic for rows of width 64, each block of rows widened once for all the weight
// rows: a column's sum runs over the rows in order, kept in `out` between blocks.
CORVA_AVX2 void weighted_half_staged(const float* w, std::int64_t w_ld, int n_w, const std::uint16_t* rows,
                                     std::int64_t n_rows, std::int64_t ld, float* out, std::int64_t out_ld) {
  alignas(32) float block[kStagedRows * kStagedWidth];
  for (int r = 0; r < n_w; ++r) std::fill(out + r * out_ld, out + r * out_ld + kStagedWidth, 0.0f);
  for (std::int64_t j0 = 0; j0 < n_rows; j0 += kStagedRows) {
    const std::int64_t n = std::min<std::int64_t>(kStagedRows, n_rows - j0);
    widen_rows64(rows + j0 * ld, n, ld, block);
    for (int r = 0; r < n_w; ++r) {
      float* o = out + r * out_ld;
      const float* wr = w + r * w_ld + j0;
      __m256 acc[8];
      for (int v = 0; v < 8; ++v) acc[v] = _mm256_loadu_ps(o + 8 * v);
      for (std::int64_t i = 0; i < n; ++i) {
        const __m256 wj = _mm256_set1_ps(wr[i]);
        for (int v = 0; v < 8; ++v) acc[v] = _mm256_fmadd_ps(wj, _mm256_load_ps(block + i * kStagedWidth + 8 * v), acc[v]);
      }
      for (int v = 0; v < 8; ++v) _mm256_storeu_ps(o + 8 * v, acc[v]);
    }
  }
}

CORVA_AVX2 void weighted_half_rows_many(const float* w, std::int64_t w_ld, int n_w, const std::uint16_t* rows,
                                        std::int64_t n_rows, std::int64_t ld, std::int64_t width, float* out,
                                        std::int64_t out_ld) {
  if (width == kStagedWidth && n_w > 1) {
    weighted_half_staged(w, w_ld, n_w, rows, n_rows, ld, out, out_ld);
    return;
  }
  for_row_groups<kWeightedQueries>(n_w, [&]<int Q>(int first) CORVA_AVX2 {
    weighted_half_group<Q>(w + first * w_ld, w_ld, rows, n_rows, ld, width, out + first * out_ld, out_ld);
  });
}

CORVA_AVX2 void to_half(const float* x, std::uint16_t* out, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
  }
  for (; i < n; ++i) out[i] = _cvtss_sh(x[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

}  // namespace

}  // namespace corva::asr::gemm

namespace corva::asr {

const KernelSet* avx2_kernel_set() {
  static const KernelSet set = [] {
    using namespace gemm;
    KernelSet s{"avx2",        Isa::Avx2, kMr,         kNr,           kernel,    kernel_direct,
                gelu_row,      softmax_row, weighted_rows, half_dots, weighted_half_rows,
                exp_row,       to_half,    nullptr};
    s.half_dots_rows = half_dots_rows;
    s.weighted_half_rows_many = weighted_half_rows_many;
    fill_avx2_dots(s);
    return s;
  }();
  return cpu_features().avx2 ? &set : nullptr;
}

}  // namespace corva::asr

#else

namespace corva::asr {
const KernelSet* avx2_kernel_set() { return nullptr; }
}  // namespace corva::asr

#endif
