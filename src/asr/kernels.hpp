#pragma once
// Inner-product kernels: one portable form, one for AVX2 with FMA and F16C, chosen at run time.

#include <cstddef>
#include <cstdint>

#include "asr/ggml_type.hpp"

namespace corva::asr {

struct Kernels {
  const char* name;
  // Σ a[i]·b[i] over n floats.
  float (*dot_f32)(const float* a, const float* b, std::int64_t n);
  // Σ W[i]·x[i] for one stored weight row of `n` elements (a multiple of the block size) at any alignment.
  float (*dot_row)(GgmlType type, const std::byte* row, const float* x, std::int64_t n);
};

const Kernels& portable_kernels();
// Null when the processor or the build lacks the instructions.
const Kernels* avx2_kernels();
// The best kernels for this processor.
const Kernels& kernels();

}  // namespace corva::asr
