#pragma once
// The kernels on stored weight rows (f32, f16 and the 32-element block formats), one of each per
// element type and instruction family. The weight-type table (model/weight_type.hpp) lists them;
// look them up there, not here.

#include <cstddef>
#include <cstdint>

#include "asr/kernels/int_products.hpp"
#include "asr/kernels/isa_targets.hpp"
#include "asr/model/ggml_type.hpp"

namespace corva::asr {

// Decodes `count` elements starting at element `first` of a stored row (any alignment).
// For block formats `first` and `count` are multiples of 32.
using RowDecoder = void (*)(const std::byte* row, std::int64_t first, std::int64_t count, float* out);
// Σ W[i]·x[i] for one stored row of `n` elements (a multiple of the block size) at any alignment.
// `x_block_sums` holds Σx over each 32-element block of x (see block_sums); it is read only for the types
// whose blocks carry a minimum or an offset, and may be null for the others.
using DotRow = float (*)(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n);
// out[r] = the DotRow of the row at rows + r·stride, for the `count` rows from `rows`.
using DotRows = void (*)(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                         const float* x_block_sums, std::int64_t n, float* out);

// The DotRows of n_x activation rows at once: row i at x + i·n, its block sums at x_block_sums + i·(n / 32),
// its products at out + i·ld_out. Each weight block is read and decoded once for all the rows, and each
// row's products come out as DotRows gives them.
using DotRowsBatch = void (*)(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x, int n_x,
                              const float* x_block_sums, std::int64_t n, float* out, std::int64_t ld_out);

struct WeightKernels {
  RowDecoder decode = nullptr;
  DotRow dot = nullptr;
  DotRows dots = nullptr;
  DotRowsBatch dots_batch = nullptr;  // null where the rows go through `dots` one by one
  // The integer products (int_products.hpp); null for f32 and f16, which are multiplied in floats.
  PackIntPanel pack_int = nullptr;
  IntTile int_tile = nullptr;
  IntDotRows int_dots = nullptr;
};

// Calls X(type) for every element type the kernels are instantiated for.
#define CORVA_WEIGHT_TYPES(X) \
  X(GgmlType::F32)            \
  X(GgmlType::F16) X(GgmlType::Q4_0) X(GgmlType::Q4_1) X(GgmlType::Q5_0) X(GgmlType::Q5_1) X(GgmlType::Q8_0)

// weight_decode_portable.cpp, dot_portable.cpp
template <GgmlType T>
void decode_row_portable(const std::byte* row, std::int64_t first, std::int64_t count, float* out);
template <GgmlType T>
float dot_row_portable(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n);
template <GgmlType T>
void dot_rows_portable(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                       const float* x_block_sums, std::int64_t n, float* out);

#if defined(__x86_64__)
// weight_decode_avx2.cpp, dot_avx2.cpp
template <GgmlType T>
CORVA_AVX2 void decode_row_avx2(const std::byte* row, std::int64_t first, std::int64_t count, float* out);
template <GgmlType T>
float dot_row_avx2(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n);
template <GgmlType T>
void dot_rows_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                   const float* x_block_sums, std::int64_t n, float* out);
template <GgmlType T>
void dot_rows_batch_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x, int n_x,
                         const float* x_block_sums, std::int64_t n, float* out, std::int64_t ld_out);

// dot_avx512.cpp
template <GgmlType T>
float dot_row_avx512(const std::byte* row, const float* x, const float* x_block_sums, std::int64_t n);
template <GgmlType T>
void dot_rows_avx512(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                     const float* x_block_sums, std::int64_t n, float* out);
template <GgmlType T>
void dot_rows_batch_avx512(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x, int n_x,
                           const float* x_block_sums, std::int64_t n, float* out, std::int64_t ld_out);
#endif

}  // namespace corva::asr
