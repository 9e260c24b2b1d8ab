#pragma once
// GGML tensor element types: block layouts, dequantization and (for the model writer) quantization.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "asr/kernels/row_decoder.hpp"

namespace corva::asr {

enum class GgmlType : std::int32_t { F32 = 0, F16 = 1, Q4_0 = 2, Q4_1 = 3, Q5_0 = 6, Q5_1 = 7, Q8_0 = 8 };

struct TypeInfo {
  GgmlType type;
  std::string_view name;
  int block_elems;
  int block_bytes;
};

// Null for ids that are not a supported type.
const TypeInfo* find_type(std::int32_t id);
const TypeInfo& type_info(GgmlType type);
// Name of any ggml type id, for error texts ("q4_K", or "type 42").
std::string_view ggml_type_name(std::int32_t id);

// Bytes of `n` elements; `n` must be a multiple of the block size.
std::size_t row_bytes(GgmlType type, std::int64_t n);

// The same layout as the products' weight format.
gemm::WeightFormat weight_format(GgmlType type);

// Element-wise conversion of `n` elements (a multiple of the block size) at `src` (any alignment).
void dequantize_row(GgmlType type, const std::byte* src, float* dst, std::int64_t n);
// The inverse, for writing model files.
void quantize_row(GgmlType type, const float* src, std::byte* dst, std::int64_t n);

}  // namespace corva::asr
