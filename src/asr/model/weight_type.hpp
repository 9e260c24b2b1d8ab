#pragma once
// GGML tensor element types: one table of their traits and kernels, indexed by the file's type id,
// and dequantization and (for the model writer) quantization of rows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "asr/kernels/cpu_features.hpp"
#include "asr/kernels/weight_kernels.hpp"
#include "asr/model/ggml_type.hpp"

namespace corva::asr {

// The kernels of one element type, per instruction family (indexed by Isa). AVX-512 decodes rows
// with the AVX2 decoders and multiplies in integers with the AVX2 form; a family with vpdpbusd (AVX-512
// VNNI, AVX-VNNI) takes a column of its own. Without x86-64 every column holds the portable kernels.
template <GgmlType T>
constexpr std::array<WeightKernels, kIsaCount> kernels_of() {
  WeightKernels portable{decode_row_portable<T>, dot_row_portable<T>, dot_rows_portable<T>};
  if constexpr (has_int_products(T)) {
    portable.pack_int = pack_int_panel<T>;
    portable.int_tile = int_tile_portable<T>;
    portable.int_dots = int_dots_portable<T>;
  }
#if defined(__x86_64__)
  WeightKernels avx2{decode_row_avx2<T>, dot_row_avx2<T>, dot_rows_avx2<T>, dot_rows_batch_avx2<T>};
  WeightKernels avx512{decode_row_avx2<T>, dot_row_avx512<T>, dot_rows_avx512<T>, dot_rows_batch_avx512<T>};
  if constexpr (has_int_products(T)) {
    for (WeightKernels* k : {&avx2, &avx512}) {
      k->pack_int = pack_int_panel_avx2<T>;
      k->int_tile = int_tile_avx2<T>;
      k->int_dots = int_dots_avx2<T>;
    }
  }
  return {portable, avx2, avx512};
#else
  return {portable, portable, portable};
#endif
}

struct TypeInfo {
  GgmlType type;
  std::string_view name;  // empty for an id that is not a supported type
  int block_elems;
  int block_bytes;
  bool uses_block_sums;  // blocks with a minimum or an offset: their products take Σx per block
  std::array<WeightKernels, kIsaCount> kernels;
};

inline constexpr std::array<TypeInfo, 9> kTypeTable{{
    {GgmlType::F32, "f32", 1, 4, false, kernels_of<GgmlType::F32>()},
    {GgmlType::F16, "f16", 1, 2, false, kernels_of<GgmlType::F16>()},
    {GgmlType::Q4_0, "q4_0", 32, 18, true, kernels_of<GgmlType::Q4_0>()},
    {GgmlType::Q4_1, "q4_1", 32, 20, true, kernels_of<GgmlType::Q4_1>()},
    {},
    {},
    {GgmlType::Q5_0, "q5_0", 32, 22, true, kernels_of<GgmlType::Q5_0>()},
    {GgmlType::Q5_1, "q5_1", 32, 24, true, kernels_of<GgmlType::Q5_1>()},
    {GgmlType::Q8_0, "q8_0", 32, 34, false, kernels_of<GgmlType::Q8_0>()},
}};

// Null for ids that are not a supported type.
constexpr const TypeInfo* find_type(std::int32_t id) {
  if (id < 0 || id >= static_cast<std::int32_t>(kTypeTable.size())) return nullptr;
  const TypeInfo& t = kTypeTable[static_cast<std::size_t>(id)];
  return t.name.empty() ? nullptr : &t;
}
constexpr const TypeInfo& type_info(GgmlType type) { return kTypeTable[static_cast<std::size_t>(type)]; }

// The kernels of `type` for one instruction family (only for a family isa_supported() allows), and for
// the family this processor runs best.
constexpr const WeightKernels& weight_kernels(GgmlType type, Isa isa) {
  return type_info(type).kernels[static_cast<std::size_t>(isa)];
}
inline const WeightKernels& weight_kernels(GgmlType type) { return weight_kernels(type, best_isa()); }

// Name of any ggml type id, for error texts ("q4_K", or "type 42").
std::string_view ggml_type_name(std::int32_t id);

// Bytes of `n` elements; `n` must be a multiple of the block size.
std::size_t row_bytes(GgmlType type, std::int64_t n);

// Element-wise conversion of `n` elements (a multiple of the block size) at `src` (any alignment).
void dequantize_row(GgmlType type, const std::byte* src, float* dst, std::int64_t n);
// The inverse, for writing model files.
void quantize_row(GgmlType type, const float* src, std::byte* dst, std::int64_t n);

}  // namespace corva::asr
