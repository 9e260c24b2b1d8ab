#pragma once
// Stored weight rows the products read directly: f32, f16 and the 32-element block formats.
// Rows are decoded straight into the packed panels, so no full f32 copy of a weight is made.

#include <cstddef>
#include <cstdint>

namespace corva::asr::gemm {

enum class WeightFormat { F32, F16, Q4_0, Q4_1, Q5_0, Q5_1, Q8_0 };

// Elements per block (1 for f32/f16, else 32) and bytes per block.
int block_elems(WeightFormat f);
int block_bytes(WeightFormat f);

// Decodes `count` elements starting at element `first` of a stored row (any alignment).
// For block formats `first` and `count` are multiples of 32.
using RowDecoder = void (*)(const std::byte* row, std::int64_t first, std::int64_t count, float* out);

// The fastest decoder for this processor, and the portable one.
RowDecoder row_decoder(WeightFormat f);
RowDecoder portable_row_decoder(WeightFormat f);
// The F16C/AVX2 decoder, or null when the processor lacks it.
RowDecoder avx2_row_decoder(WeightFormat f);

}  // namespace corva::asr::gemm
