#pragma once
// Stored weight rows the products read directly: f32, f16 and the 32-element block formats.
// Rows are decoded straight into the packed panels, so no full f32 copy of a weight is made.

#include <cstddef>
#include <cstdint>

#include "asr/model/weight_type.hpp"

namespace corva::asr::gemm {

// Decodes `count` elements starting at element `first` of a stored row (any alignment).
// For block formats `first` and `count` are multiples of 32.
using RowDecoder = void (*)(const std::byte* row, std::int64_t first, std::int64_t count, float* out);

// The fastest decoder for this processor, and the portable one.
RowDecoder row_decoder(GgmlType f);
RowDecoder portable_row_decoder(GgmlType f);
// The F16C/AVX2 decoder, or null when the processor lacks it.
RowDecoder avx2_row_decoder(GgmlType f);

}  // namespace corva::asr::gemm
