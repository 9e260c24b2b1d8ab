/*
 * Computes weight-row products in scalar code, one row at a time. A call to dot_rows_portable runs
 * dot_rows_one_by_one over dot_row_portable, which hands its type to dot_row. Floats and half
 * floats are summed directly; block types are decoded 32 weights at a time and passed to dot_f32.
 * The block sums of x travel along unread.
 */
#include <cstring>

#include "asr/kernels/fp16.hpp"
#include "asr/kernels/dot_kernels.hpp"

namespace corva::asr {
namespace {

// Not cloned for the block length: GCC 12's clone for n = 32 draws a false loop warning at -O3.
#if defined(__clang__)
#define CORVA_NOCLONE
#else
#define CORVA_NOCLONE [[gnu::noclone]]
#endif
// Whole groups of eight go to separate lanes, the rest to sum, and the lanes are added last: n =
// 19 puts 16 products in lanes and 3 in sum. Reordering the additions would change the rounding.
CORVA_NOCLONE float dot_f32(const float* a, const float* b, std::int64_t n) {
  float acc[8] = {};
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) acc[k] += a[i + k] * b[i + k];
  }
  float sum = 0.0f;
  for (; i < n; ++i) sum += a[i] * b[i];
  for (float v : acc) sum += v;
  return sum;
}

// Dequantizes block by block: the reference the other kernel sets are checked against.
float dot_row(GgmlType type, const std::byte* row, const float* x, const float* /*x_block_sums*/, std::int64_t n) {
  if (type == GgmlType::F32) {
    float sum = 0.0f;
    for (std::int64_t i = 0; i < n; ++i) {
      float w;
      std::memcpy(&w, row + 4 * i, 4);
      sum += w * x[i];
    }
    return sum;
  }
  if (type == GgmlType::F16) {
    float sum = 0.0f;
    for (std::int64_t i = 0; i < n; ++i) {
      std::uint16_t h;
      std::memcpy(&h, row + 2 * i, 2);
      sum += fp16_to_fp32(h) * x[i];
    }
    return sum;
  }
  const int block_bytes = type_info(type).block_bytes;
  float block[32];
  float sum = 0.0f;
  // Only whole blocks count: n = 100 covers 96 weights, so n must be a multiple of 32 for the full
  // row to enter the sum.
  for (std::int64_t b = 0; b < n / 32; ++b) {
    dequantize_row(type, row + b * block_bytes, block, 32);
    sum += dot_f32(block, x + b * 32, 32);
  }
  return sum;
}

}  // namespace

template <GgmlType T>
float dot_row_portable(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n) {
  return dot_row(T, row, x, x_block_sums, n);
}

template <GgmlType T>
void dot_rows_portable(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                       const float* x_block_sums, std::int64_t n, float* out) {
  dot_rows_one_by_one<dot_row_portable<T>>(rows, stride, count, x, x_block_sums, n, out);
}

// The template bodies live in this source file, so the weight types are instantiated here for
// other sources to link against.
#define CORVA_INSTANTIATE(T)                                                                                  \
  template float dot_row_portable<T>(const std::byte*, const float*, const float*, std::int64_t);             \
  template void dot_rows_portable<T>(const std::byte*, std::size_t, std::int64_t, const float*, const float*, \
                                     std::int64_t, float*);
CORVA_WEIGHT_TYPES(CORVA_INSTANTIATE)
#undef CORVA_INSTANTIATE

void fill_portable_dots(KernelSet& set) {
  set.dot_f32 = dot_f32;
  set.quantize_q8 = quantize_q8_portable;
}

}  // namespace corva::asr
