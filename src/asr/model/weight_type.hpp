#pragma once
// GGML tensor element types: one table of their traits, indexed by the file's type id, and
// dequantization and (for the model writer) quantization of rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corva::asr {

// The type ids of the model file.
enum class GgmlType : std::int32_t { F32 = 0, F16 = 1, Q4_0 = 2, Q4_1 = 3, Q5_0 = 6, Q5_1 = 7, Q8_0 = 8 };

struct TypeInfo {
  GgmlType type;
  std::string_view name;  // empty for an id that is not a supported type
  int block_elems;
  int block_bytes;
  bool uses_block_sums;   // blocks with a minimum or an offset: their products take Σx per block
};

inline constexpr std::array<TypeInfo, 9> kTypeTable{{
    {GgmlType::F32, "f32", 1, 4, false},
    {GgmlType::F16, "f16", 1, 2, false},
    {GgmlType::Q4_0, "q4_0", 32, 18, true},
    {GgmlType::Q4_1, "q4_1", 32, 20, true},
    {},
    {},
    {GgmlType::Q5_0, "q5_0", 32, 22, true},
    {GgmlType::Q5_1, "q5_1", 32, 24, true},
    {GgmlType::Q8_0, "q8_0", 32, 34, false},
}};

// Null for ids that are not a supported type.
constexpr const TypeInfo* find_type(std::int32_t id) {
  if (id < 0 || id >= static_cast<std::int32_t>(kTypeTable.size())) return nullptr;
  const TypeInfo& t = kTypeTable[static_cast<std::size_t>(id)];
  return t.name.empty() ? nullptr : &t;
}
constexpr const TypeInfo& type_info(GgmlType type) { return kTypeTable[static_cast<std::size_t>(type)]; }
// Name of any ggml type id, for error texts ("q4_K", or "type 42").
std::string_view ggml_type_name(std::int32_t id);

// Bytes of `n` elements; `n` must be a multiple of the block size.
std::size_t row_bytes(GgmlType type, std::int64_t n);

// Element-wise conversion of `n` elements (a multiple of the block size) at `src` (any alignment).
void dequantize_row(GgmlType type, const std::byte* src, float* dst, std::int64_t n);
// The inverse, for writing model files.
void quantize_row(GgmlType type, const float* src, std::byte* dst, std::int64_t n);

}  // namespace corva::asr
