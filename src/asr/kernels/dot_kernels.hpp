#pragma once
// Inner-product kernels: one portable form, one for AVX2 with FMA and F16C, one for AVX-512, chosen at run time.

#include <cstddef>
#include <cstdint>

#include "asr/model/weight_type.hpp"

namespace corva::asr {

struct Kernels {
  const char* name;
  // Σ a[i]·b[i] over n floats.
  float (*dot_f32)(const float* a, const float* b, std::int64_t n);
  // Σ W[i]·x[i] for one stored weight row of `n` elements (a multiple of the block size) at any alignment.
  // `x_block_sums` holds Σx over each 32-element block of x (see block_sums); it is read only for the types
  // where uses_block_sums() holds, and may be null for the others.
  float (*dot_row)(GgmlType type, const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n);
  // out[r] = dot_row(type, rows + r·stride, …) for the `count` rows from `rows`, `stride` bytes apart.
  void (*dot_rows)(GgmlType type, const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                   const float* x_block_sums, std::int64_t n, float* out);
};

// dot_rows for kernel sets that take one row at a time.
template <auto DotRow>
void dot_rows_one_by_one(GgmlType type, const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                         const float* x_block_sums, std::int64_t n, float* out) {
  for (std::int64_t r = 0; r < count; ++r) {
    out[r] = DotRow(type, rows + static_cast<std::size_t>(r) * stride, x, x_block_sums, n);
  }
}

// Block types whose weights carry a minimum or an offset: their products take Σx per block.
constexpr bool uses_block_sums(GgmlType type) {
  return type == GgmlType::Q4_0 || type == GgmlType::Q4_1 || type == GgmlType::Q5_0 || type == GgmlType::Q5_1;
}
constexpr int kSumBlock = 32;

// sums[b] = Σ x[32b … 32b+31] for the n / 32 whole blocks of x.
void block_sums(const float* x, std::int64_t n, float* sums);

const Kernels& portable_kernels();
// Null when the processor or the build lacks the instructions.
const Kernels* avx2_kernels();
const Kernels* avx512_kernels();
// The best kernels for this processor.
const Kernels& kernels();

}  // namespace corva::asr
