/*
 * Scalar versions of the matrix-product tile, GELU, softmax, weighted-sum and half-precision row
 * kernels, gathered into one KernelSet table, plus the choice between that table and the AVX-512
 * and AVX2 ones. The tile kernel accumulates a full 4 by 16 block from packed panels, then
 * store_tile merges the part in use into the output. exp_row takes a maximum such as half_dots
 * returns, and leaves the division by its sum to the caller.
 */
#include <algorithm>
#include <cmath>

#include "asr/kernels/fp16.hpp"
#include "asr/kernels/kernel_set.hpp"

namespace corva::asr::gemm {
namespace {

constexpr int kMr = 4;
constexpr int kNr = 16;

// Merges the top-left m by n corner of acc into c when a product is split into several passes over
// its depth. Bias and GELU wait for the last pass, because GELU is not linear and needs the
// complete sum. With alpha 1, beta 0, bias 1 and passes giving 2 and then 3, c holds 2, then 2 + 3
// + 1 = 6 before GELU.
void store_tile(const float (&acc)[kMr][kNr], float* c, std::int64_t ldc, int m, int n, const TileStore& st) {
  for (int i = 0; i < m; ++i) {
    float* row = c + i * ldc;
    for (int j = 0; j < n; ++j) {
      float v = st.alpha * acc[i][j];
      if (!st.first) {
        // Later passes add to the partial sum as it is; beta was already applied in the first one.
        v += row[j];
      } else if (st.beta != 0.0f) {
        // With beta 0 the first pass never reads c, so c may start uninitialised.
        v += st.beta * row[j];
      }
      if (st.last) {
        if (st.bias != nullptr) v += st.bias[j];
        if (st.gelu) v = gelu_scalar(v);
      }
      row[j] = v;
    }
  }
}

// Reads 4 floats of a and 16 of b per step whatever m and n are, so panels for edge tiles must be
// packed to full width. With kc 0 the sums stay zero, and store_tile still applies beta, bias and
// GELU.
void kernel(std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc, int m, int n,
            const TileStore& st) {
  float acc[kMr][kNr] = {};
  for (std::int64_t k = 0; k < kc; ++k) {
    for (int i = 0; i < kMr; ++i) {
      const float ai = a[i];
      for (int j = 0; j < kNr; ++j) acc[i][j] += ai * b[j];
    }
    a += kMr;
    b += kNr;
  }
  store_tile(acc, c, ldc, m, n, st);
}

void gelu_row(float* x, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) x[i] = gelu_scalar(x[i]);
}

// Subtracting the maximum makes the largest exponent 0, so exp cannot overflow: {1000, 1000}
// becomes {1, 1}, the sum is 2 and each result 0.5.
void softmax_row(float* x, std::int64_t n) {
  float max = -INFINITY;
  for (std::int64_t i = 0; i < n; ++i) max = std::max(max, x[i]);
  double sum = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    x[i] = std::exp(x[i] - max);
    sum += x[i];
  }
  const auto inv = static_cast<float>(1.0 / sum);
  for (std::int64_t i = 0; i < n; ++i) x[i] *= inv;
}

// out[c] = Σ w[j]·rows[j·ld + c], with up to 16 columns kept in acc across all rows so that out is
// written once per column. A width of 40 runs as 16, 16 and 8; with no rows out is zero.
void weighted_rows(const float* w, const float* rows, std::int64_t n_rows, std::int64_t ld, std::int64_t width,
                   float* out) {
  constexpr std::int64_t kChunk = 16;
  for (std::int64_t c0 = 0; c0 < width; c0 += kChunk) {
    const std::int64_t cols = std::min(kChunk, width - c0);
    float acc[kChunk] = {};
    for (std::int64_t j = 0; j < n_rows; ++j) {
      const float* row = rows + j * ld + c0;
      for (std::int64_t c = 0; c < cols; ++c) acc[c] += w[j] * row[c];
    }
    for (std::int64_t c = 0; c < cols; ++c) out[c0 + c] = acc[c];
  }
}

// Returns the largest scaled product, or −∞ when there are no rows. ld counts 16-bit elements, not
// bytes.
float half_dots(const float* q, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld, std::int64_t width,
                float scale, float* out) {
  float max = -INFINITY;
  for (std::int64_t j = 0; j < n_rows; ++j) {
    const std::uint16_t* row = rows + j * ld;
    float sum = 0.0f;
    for (std::int64_t c = 0; c < width; ++c) sum += q[c] * fp16_to_fp32(row[c]);
    out[j] = sum * scale;
    max = std::max(max, out[j]);
  }
  return max;
}

void weighted_half_rows(const float* w, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                        std::int64_t width, float* out) {
  // out is cleared before w is read, so the two must not overlap.
  for (std::int64_t c = 0; c < width; ++c) out[c] = 0.0f;
  for (std::int64_t j = 0; j < n_rows; ++j) {
    const std::uint16_t* row = rows + j * ld;
    for (std::int64_t c = 0; c < width; ++c) out[c] += w[j] * fp16_to_fp32(row[c]);
  }
}

// Leaves the row unnormalised and returns its sum. If max is the row's largest value, every result
// is at most 1.
float exp_row(float* x, std::int64_t n, float max) {
  float sum = 0.0f;
  for (std::int64_t i = 0; i < n; ++i) {
    x[i] = std::exp(x[i] - max);
    sum += x[i];
  }
  return sum;
}

void to_half(const float* x, std::uint16_t* out, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) out[i] = fp32_to_fp16(x[i]);
}

}  // namespace

}  // namespace corva::asr::gemm

namespace corva::asr {

// The tanh approximation of GELU. For x = 1 the tanh argument is about 0.8336, its tanh about
// 0.682, and the result about 0.841.
float gelu_scalar(float x) {
  constexpr float kSqrt2OverPi = 0.79788456f;
  return 0.5f * x * (1.0f + std::tanh(kSqrt2OverPi * (x + 0.044715f * x * x * x)));
}

const KernelSet& portable_kernel_set() {
  static const KernelSet set = [] {
    using namespace gemm;
    // Filled by position, so the order here must follow KernelSet's own.
    KernelSet s{"portable", Isa::Portable,      kMr,     kNr,     kernel, nullptr, gelu_row, softmax_row, weighted_rows,
                half_dots,  weighted_half_rows, exp_row, to_half, nullptr};
    fill_portable_dots(s);
    return s;
  }();
  return set;
}

const KernelSet& best_kernel_set() {
  // Tries the widest family first; a null set falls through to the next, and the portable set ends
  // the chain. The choice is made on the first call and kept.
  static const KernelSet& best = []() -> const KernelSet& {
    if (const KernelSet* s = avx512_kernel_set()) return *s;
    if (const KernelSet* s = avx2_kernel_set()) return *s;
    return portable_kernel_set();
  }();
  return best;
}

}  // namespace corva::asr
