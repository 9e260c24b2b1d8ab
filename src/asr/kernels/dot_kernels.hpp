#pragma once
// Helpers of the weight-row products (dot_*.cpp): activation block sums and the row-by-row form.

#include <cstddef>
#include <cstdint>

#include "asr/kernels/kernel_set.hpp"
#include "asr/kernels/weight_kernels.hpp"
#include "asr/model/weight_type.hpp"

namespace corva::asr {

// The DotRows of kernels that take one row at a time.
template <DotRow Row>
void dot_rows_one_by_one(const std::byte* rows, std::size_t stride, std::int64_t count, const float* x,
                         const float* x_block_sums, std::int64_t n, float* out) {
  for (std::int64_t r = 0; r < count; ++r)
    out[r] = Row(rows + static_cast<std::size_t>(r) * stride, x, x_block_sums, n);
}

// Block types whose weights carry a minimum or an offset: their products take Σx per block.
constexpr bool uses_block_sums(GgmlType type) { return type_info(type).uses_block_sums; }
constexpr int kSumBlock = 32;

// sums[b] = Σ x[32b … 32b+31] for the n / 32 whole blocks of x.
void block_sums(const float* x, std::int64_t n, float* sums);

}  // namespace corva::asr
