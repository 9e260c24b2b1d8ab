#include "asr/kernels/ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asr/kernels/gemm/pool_runner.hpp"
#include "asr/kernels/dot_kernels.hpp"

namespace corva::asr {
namespace {

// Multiply-adds (or comparable work) below which a task is not worth handing to another thread.
constexpr std::int64_t kMinWorkPerTask = 32768;

// A layer norm's three passes in double precision, per element, in multiply-adds' worth: a row of the
// decoder's width is worth a task of its own when decoders step together.
constexpr std::int64_t kLayerNormWorkPerElement = 32;

// GELU runs in chunks of whole vector blocks: an element meets the kernel's vector or tail code by its
// place in the row alone, so rows give the same values in any batch and on any number of threads.
constexpr std::int64_t kGeluBlock = 16;

void linear_gemm(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y,
                 bool accumulate, Scratch& scratch, ThreadPool& pool, Activation activation) {
  gemm::PoolRunner runner(pool);
  const gemm::Epilogue epilogue{1.0f, accumulate ? 1.0f : 0.0f, bias.empty() ? nullptr : bias.data(),
                                activation == Activation::Gelu};
  gemm::sgemm(n, w.rows, w.cols, x, w.cols, gemm::MatrixB::weight_rows(w.type, w.data, w.row_stride), y, w.rows,
              epilogue, runner, scratch.packed);
}

// Whether `w` is multiplied in integers.
bool integer_products(const Weight& w, const Scratch& scratch) {
  return scratch.block_products == BlockProducts::Integer && has_int_products(w.type);
}

// The n activation rows of width `cols` in 8-bit blocks, in scratch.q8.
const Q8Rows& quantize_rows(const float* x, std::int64_t n, std::int64_t cols, Scratch& scratch, Q8Rows& view,
                            ThreadPool& pool) {
  const std::int64_t blocks = cols / kSumBlock;
  scratch.q8.reserve(n, blocks);
  const QuantizeQ8 quantize = best_kernel_set().quantize_q8;
  pool.parallel_for(
      n,
      [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
          quantize(x + i * cols, blocks, scratch.q8.q(i), scratch.q8.d(i), scratch.q8.sum(i), scratch.q8.scaled_sum(i));
        }
      },
      1, std::max<std::int64_t>(1, kMinWorkPerTask / (4 * std::max<std::int64_t>(cols, 1))));
  view = scratch.q8.view();
  return view;
}

void linear_int_gemm(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y,
                     bool accumulate, Scratch& scratch, ThreadPool& pool, Activation activation) {
  gemm::PoolRunner runner(pool);
  gemm::IntProduct p;
  quantize_rows(x, n, w.cols, scratch, p.a, pool);
  p.m = n;
  p.type = w.type;
  p.w = w.data;
  p.stride = w.row_stride;
  p.n = w.rows;
  p.bias = bias.empty() ? nullptr : bias.data();
  p.accumulate = accumulate;
  p.gelu = activation == Activation::Gelu;
  p.c = y;
  p.ldc = w.rows;
  gemm::int_gemm(p, runner, scratch.int_packed);
}

// The block sums of the activation rows, for the weight types that need them (null otherwise).
const float* activation_block_sums(const Weight& w, const float* x, std::int64_t n, Scratch& scratch) {
  if (!uses_block_sums(w.type)) return nullptr;
  const std::int64_t per_row = w.cols / kSumBlock;
  grow(scratch.x_block_sums, n * per_row);
  for (std::int64_t i = 0; i < n; ++i) block_sums(x + i * w.cols, w.cols, scratch.x_block_sums.data() + i * per_row);
  return scratch.x_block_sums.data();
}

// Weight rows handed to the kernels at once, for each activation row in turn: few enough to stay in the
// caches across the activation rows. Threads share the rows in whole groups, the kernels' batch size.
constexpr std::int64_t kRowSpan = 64;
constexpr std::int64_t kRowGroup = 16;
// Chunks of weight rows per thread: a decoder step's products last tens of microseconds, and short
// last chunks let the other threads even out one that another program on the machine slows down.
constexpr int kRowChunksPerThread = 12;

// Weight rows [begin, end) of `w` against the n activation rows, into y (n × w.rows); with `q8` (the rows
// quantized) in integers.
void dot_row_range(const Weight& w, const float* x, std::int64_t n, const float* sums, const Q8Rows* q8,
                   const std::vector<float>& bias, float* y, bool accumulate, std::int64_t begin, std::int64_t end) {
  const WeightKernels& kernels = weight_kernels(w.type, best_kernel_set().isa);
  // Several activation rows (decoders stepped together) decode each weight block once for all of them.
  const DotRowsBatch batch = n > 1 ? kernels.dots_batch : nullptr;
  const std::int64_t sums_per_row = w.cols / kSumBlock;
  float dots[kGemmMinRows * kRowSpan];
  for (std::int64_t r0 = begin; r0 < end; r0 += kRowSpan) {
    const std::int64_t count = std::min(kRowSpan, end - r0);
    if (q8) {
      kernels.int_dots(w.row(r0), w.row_stride, count, *q8, static_cast<int>(n), dots, kRowSpan);
    } else if (batch) {
      batch(w.row(r0), w.row_stride, count, x, static_cast<int>(n), sums, w.cols, dots, kRowSpan);
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const float* row_sums = sums ? sums + i * sums_per_row : nullptr;
      float* row_dots = dots + i * kRowSpan;
      if (!batch && !q8) kernels.dots(w.row(r0), w.row_stride, count, x + i * w.cols, row_sums, w.cols, row_dots);
      float* out = y + i * w.rows + r0;
      for (std::int64_t j = 0; j < count; ++j) {
        const float v = row_dots[j] + (bias.empty() ? 0.0f : bias[static_cast<std::size_t>(r0 + j)]);
        out[j] = accumulate ? out[j] + v : v;
      }
    }
  }
}

std::int64_t row_groups(const Weight& w) { return (w.rows + kRowGroup - 1) / kRowGroup; }

std::int64_t min_groups_per_task(const Weight& w, std::int64_t n) {
  return std::max<std::int64_t>(1, kMinWorkPerTask / (kRowGroup * w.cols * n));
}

// The products of the parts' weights with the n activation rows, the parts' row groups one after another
// in one loop. With `gelu`, each chunk applies GELU to its own outputs (the weights' rows a multiple of
// kGeluBlock, so every element meets the same code as in `gelu`).
void dots_together(std::span<const LinearPart> parts, const float* x, std::int64_t n, bool accumulate, bool gelu,
                   Scratch& scratch, ThreadPool& pool) {
  // Block sums and the quantized rows depend on x alone: the first part that needs them computes them
  // for all.
  const float* sums = nullptr;
  const Q8Rows* q8 = nullptr;
  Q8Rows q8_view;
  for (const LinearPart& part : parts) {
    const Weight& w = *part.weight;
    if (integer_products(w, scratch)) {
      if (!q8) q8 = &quantize_rows(x, n, w.cols, scratch, q8_view, pool);
    } else if (uses_block_sums(w.type) && !sums) {
      sums = activation_block_sums(w, x, n, scratch);
    }
  }
  const GeluRow gelu_row = best_kernel_set().gelu;
  std::int64_t groups = 0;
  for (const LinearPart& part : parts) groups += row_groups(*part.weight);
  pool.parallel_for(
      groups,
      [&](std::int64_t group_begin, std::int64_t group_end) {
        std::int64_t first = 0;  // the part's first group in the loop
        for (const LinearPart& part : parts) {
          const Weight& w = *part.weight;
          const std::int64_t part_groups = row_groups(w);
          const std::int64_t g0 = std::max(group_begin, first) - first;
          const std::int64_t g1 = std::min(group_end, first + part_groups) - first;
          first += part_groups;
          if (g0 >= g1) continue;
          const std::int64_t begin = g0 * kRowGroup, end = std::min(w.rows, g1 * kRowGroup);
          dot_row_range(w, x, n, sums, integer_products(w, scratch) ? q8 : nullptr, *part.bias, part.y, accumulate,
                        begin, end);
          if (!gelu) continue;
          for (std::int64_t i = 0; i < n; ++i) gelu_row(part.y + i * w.rows + begin, end - begin);
        }
      },
      kRowChunksPerThread, min_groups_per_task(*parts.front().weight, n));
}

}  // namespace

void linear(const Weight& w, const float* x, std::int64_t n, const std::vector<float>& bias, float* y, bool accumulate,
            Scratch& scratch, ThreadPool& pool, Activation activation) {
  if (n >= kGemmMinRows) {
    if (integer_products(w, scratch)) {
      linear_int_gemm(w, x, n, bias, y, accumulate, scratch, pool, activation);
    } else {
      linear_gemm(w, x, n, bias, y, accumulate, scratch, pool, activation);
    }
    return;
  }
  // The activation joins the products' loop where their chunks hold whole blocks of it.
  const bool gelu_in_chunks = activation == Activation::Gelu && w.rows % kGeluBlock == 0;
  const LinearPart part{&w, &bias, y};
  dots_together(std::span(&part, 1), x, n, accumulate, gelu_in_chunks, scratch, pool);
  if (activation == Activation::Gelu && !gelu_in_chunks) gelu(y, n * w.rows, pool);
}

void linear_together(std::span<const LinearPart> parts, const float* x, std::int64_t n, Scratch& scratch,
                     ThreadPool& pool) {
  if (parts.empty()) return;
  if (n >= kGemmMinRows) {
    for (const LinearPart& part : parts) linear(*part.weight, x, n, *part.bias, part.y, false, scratch, pool);
    return;
  }
  dots_together(parts, x, n, false, false, scratch, pool);
}

void layer_norm(const LayerNorm& ln, const float* x, std::int64_t n, std::int64_t d, float* y, ThreadPool& pool) {
  pool.parallel_for(
      n,
      [&](std::int64_t begin, std::int64_t end) {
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
          const auto scale = static_cast<float>(1.0 / std::sqrt(var / static_cast<double>(d) + 1e-5));
          const auto m = static_cast<float>(mean);
          for (std::int64_t j = 0; j < d; ++j) {
            const auto jj = static_cast<std::size_t>(j);
            dst[j] = (src[j] - m) * scale * ln.gain[jj] + ln.bias[jj];
          }
        }
      },
      1, std::max<std::int64_t>(1, kMinWorkPerTask / (kLayerNormWorkPerElement * d)));
}

float gelu(float x) { return gelu_scalar(x); }

void gelu(float* x, std::int64_t n, ThreadPool& pool) {
  const GeluRow row = best_kernel_set().gelu;
  pool.parallel_for((n + kGeluBlock - 1) / kGeluBlock,
                    [&](std::int64_t b0, std::int64_t b1) {
                      const std::int64_t begin = b0 * kGeluBlock;
                      row(x + begin, std::min(n, b1 * kGeluBlock) - begin);
                    },
                    4, kMinWorkPerTask / 16 / kGeluBlock);
}

void softmax(float* x, std::int64_t n) { best_kernel_set().softmax(x, n); }

}  // namespace corva::asr
