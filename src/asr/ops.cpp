/*
 * Runs matrix products, layer norm, GELU and softmax over row-major float data. `linear` chooses
 * by input row count: few rows go through dot products on the weight as stored, split by weight
 * row, while many rows first get the weight as floats and then run sgemm, split by input row. The
 * pooled loops derive their minimum chunk from the cost of one item, so small inputs stay on the
 * calling thread. Scratch holds a single matrix, so products running at the same time need
 * separate ones.
 */
#include "asr/ops.hpp"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asr/kernels.hpp"

namespace corva::asr {
namespace {

// Multiply-adds (or comparable work) below which a task is not worth handing to another thread.
constexpr std::int64_t kMinWorkPerTask = 32768;

bool is_float_aligned(const std::byte* p) { return reinterpret_cast<std::uintptr_t>(p) % alignof(float) == 0; }

// The weight as contiguous floats: the mapped data itself for aligned f32, else dequantized into scratch.
const float* weight_as_f32(const Weight& w, Scratch& scratch, ThreadPool& pool) {
  // No copy for aligned f32. Otherwise the result points into `scratch.weight` and holds until the
  // next product that uses the same scratch.
  if (w.type == GgmlType::F32 && is_float_aligned(w.data)) return reinterpret_cast<const float*>(w.data);
  scratch.weight.resize(static_cast<std::size_t>(w.rows * w.cols));
  float* dst = scratch.weight.data();
  // The minimum chunk counts weight rows: with 512 columns it is 32768 / 512 = 64 rows per task.
  pool.parallel_for(w.rows, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) dequantize_row(w.type, w.row(r), dst + r * w.cols, w.cols);
  }, 4, std::max<std::int64_t>(1, kMinWorkPerTask / w.cols));
  return dst;
}

void linear_gemm(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y,
                 bool accumulate, Scratch& scratch, ThreadPool& pool) {
  const float* wf = weight_as_f32(w, scratch, pool);
  const auto rows = static_cast<int>(w.rows), cols = static_cast<int>(w.cols);
  // Each thread multiplies a band of input rows with the whole weight.
  pool.parallel_for(n, [&](std::int64_t begin, std::int64_t end) {
    // Bands write disjoint rows of `y`, so they need no locking. With beta 0, BLAS ignores what
    // `y` held before.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(end - begin), rows, cols, 1.0f,
                x + begin * cols, cols, wf, cols, accumulate ? 1.0f : 0.0f, y + begin * rows, rows);
  }, 2, 16);
  // sgemm has no bias term, so the bias is added afterwards; this holds for both values of
  // `accumulate`.
  if (!bias.empty()) {
    pool.parallel_for(n, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) {
        float* row = y + i * rows;
        for (int r = 0; r < rows; ++r) row[r] += bias[static_cast<std::size_t>(r)];
      }
    }, 1, std::max<std::int64_t>(1, kMinWorkPerTask / rows));
  }
}

// Splits over weight rows, since `n` is too small to share out. Each task fills its own columns
// `r` of `y`, and one stored row serves all `n` inputs before the next is read.
void linear_dots(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y,
                 bool accumulate, ThreadPool& pool) {
  const Kernels& k = kernels();
  pool.parallel_for(w.rows, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r) {
      const std::byte* row = w.row(r);
      const float b = bias.empty() ? 0.0f : bias[static_cast<std::size_t>(r)];
      for (std::int64_t i = 0; i < n; ++i) {
        const float v = k.dot_row(w.type, row, x + i * w.cols, w.cols) + b;
        float& out = y[i * w.rows + r];
        out = accumulate ? out + v : v;
      }
    }
  }, 4, std::max<std::int64_t>(1, kMinWorkPerTask / (w.cols * n)));
}

}  // namespace

void linear(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y, bool accumulate,
            Scratch& scratch, ThreadPool& pool) {
  if (n >= kGemmMinRows) {
    linear_gemm(w, x, n, bias, y, accumulate, scratch, pool);
  } else {
    linear_dots(w, x, n, bias, y, accumulate, pool);
  }
}

void layer_norm(const LayerNorm& ln, const float* x, std::int64_t n, std::int64_t d, float* y, ThreadPool& pool) {
  pool.parallel_for(n, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      const float* src = x + i * d;
      float* dst = y + i * d;
      double sum = 0.0;
      for (std::int64_t j = 0; j < d; ++j) sum += src[j];
      const double mean = sum / static_cast<double>(d);
      double var = 0.0;
      for (std::int64_t j = 0; j < d; ++j) {
        const double c = src[j] - mean;
        var += c * c;
      }
      // The epsilon keeps a constant row finite: variance 0 gives a scale of about 316, applied to
      // differences of about 0, so the output is close to the bias.
      const auto scale = static_cast<float>(1.0 / std::sqrt(var / static_cast<double>(d) + 1e-5));
      const auto m = static_cast<float>(mean);
      for (std::int64_t j = 0; j < d; ++j) {
        const auto jj = static_cast<std::size_t>(j);
        dst[j] = (src[j] - m) * scale * ln.gain[jj] + ln.bias[jj];
      }
    }
  }, 1, std::max<std::int64_t>(1, kMinWorkPerTask / (4 * d)));
}

float gelu(float x) {
  constexpr float kSqrt2OverPi = 0.79788456f;
  return 0.5f * x * (1.0f + std::tanh(kSqrt2OverPi * (x + 0.044715f * x * x * x)));
}

void gelu(float* x, std::int64_t n, ThreadPool& pool) {
  pool.parallel_for(n, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) x[i] = gelu(x[i]);
  }, 4, kMinWorkPerTask / 16);
}

void softmax(float* x, std::int64_t n) {
  // With the maximum subtracted, the largest exponent is 0, so exp cannot overflow and the sum is
  // at least 1. An entry of -infinity becomes 0, provided another entry is finite.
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

void use_single_threaded_blas() {
  // The static initializer runs once even when several threads arrive together.
  static const bool once = [] {
    openblas_set_num_threads(1);
    return true;
  }();
  (void)once;
}

}  // namespace corva::asr
