#pragma once
// The packed product of quantized activation rows with stored block-type weight rows, in integers:
// C[m × n] = A·Wᵀ + bias (added to C with `accumulate`), then GELU. The weights are packed into integer
// panels, the tiles run over the whole depth, and every element of C comes out as the row products
// (IntDotRows) give it. Work is split over a TaskRunner's threads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asr/kernels/gemm/task_runner.hpp"
#include "asr/kernels/int_products.hpp"
#include "asr/kernels/kernel_set.hpp"

namespace corva::asr::gemm {

struct IntProduct {
  Q8Rows a;  // m rows of `blocks`·32 values
  std::int64_t m = 0;
  GgmlType type = GgmlType::Q8_0;
  const std::byte* w = nullptr;  // n stored rows, `stride` bytes apart
  std::size_t stride = 0;
  std::int64_t n = 0;
  const float* bias = nullptr;  // n values, or null
  bool accumulate = false;
  bool gelu = false;
  float* c = nullptr;
  std::int64_t ldc = 0;
};

// Packed weight panels, kept between products; the buffer only grows.
struct IntPackedB {
  std::vector<IntPanelBlock> blocks;
};

void int_gemm(const IntProduct& p, TaskRunner& runner, IntPackedB& packed,
              const KernelSet& kernels = best_kernel_set());

}  // namespace corva::asr::gemm
