/*
 * Encodes float rows into the model's storage types and answers questions about type names and row
 * sizes. quantize_row copies or converts F32 and F16 directly and hands other types to
 * quantize_block in groups of 32 values. That computes integer levels and a scale, then packs
 * them. Decoding is delegated to the kernels for the type.
 */
#include "asr/model/weight_type.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "asr/kernels/fp16.hpp"

namespace corva::asr {
namespace {

void store_half(std::byte* p, float v) {
  const std::uint16_t h = fp32_to_fp16(v);
  std::memcpy(p, &h, 2);
}
// Byte j takes the low four bits of q[j] below those of q[j + 16]; fifth bits go to a separate
// 32-bit mask, skipped when qh_out is null. With q[0] = 21 and q[16] = 3, byte 0 is 0x35 and mask
// bit 0 is set.
void pack_nibbles(const int q[32], std::byte* qs, std::byte* qh_out) {
  std::uint32_t qh = 0;
  for (int j = 0; j < 16; ++j) {
    qs[j] = static_cast<std::byte>((q[j] & 15) | ((q[j + 16] & 15) << 4));
    qh |= static_cast<std::uint32_t>((q[j] >> 4) & 1) << j;
    qh |= static_cast<std::uint32_t>((q[j + 16] >> 4) & 1) << (j + 16);
  }
  if (qh_out) std::memcpy(qh_out, &qh, 4);
}

int clamp_round(float v, int lo, int hi) { return std::clamp(static_cast<int>(std::lround(v)), lo, hi); }

// Symmetric blocks: x = (q - offset) * d with q in [0, levels - 1].
void quantize_symmetric(const float* x, int levels, float& d, int q[32]) {
  float amax = 0.0f, max = 0.0f;
  for (int j = 0; j < 32; ++j) {
    if (std::fabs(x[j]) > amax) {
      amax = std::fabs(x[j]);
      // The sign is kept so that the largest value lands exactly on level 0. For 16 levels and max
      // = 4.0, d is -0.5 and 4.0 maps to 0, whereas -4.0 would map to 16 and is clamped to 15.
      max = x[j];
    }
  }
  const int offset = levels / 2;
  d = max / static_cast<float>(-offset);
  // Levels are computed with the scale as it will be stored in half precision, so they fit what a
  // decoder reads.
  d = fp16_to_fp32(fp32_to_fp16(d));
  const float inv = d != 0.0f ? 1.0f / d : 0.0f;
  for (int j = 0; j < 32; ++j) q[j] = clamp_round(x[j] * inv + static_cast<float>(offset), 0, levels - 1);
}

// Affine blocks: x = q * d + m with q in [0, levels - 1].
void quantize_affine(const float* x, int levels, float& d, float& m, int q[32]) {
  float lo = x[0], hi = x[0];
  for (int j = 1; j < 32; ++j) {
    lo = std::min(lo, x[j]);
    hi = std::max(hi, x[j]);
  }
  d = fp16_to_fp32(fp32_to_fp16((hi - lo) / static_cast<float>(levels - 1)));
  m = fp16_to_fp32(fp32_to_fp16(lo));
  // A constant block has d = 0; all levels become 0 and m alone carries the value.
  const float inv = d != 0.0f ? 1.0f / d : 0.0f;
  for (int j = 0; j < 32; ++j) q[j] = clamp_round((x[j] - m) * inv, 0, levels - 1);
}

// Writes one block of 32 values: scale, then the minimum for affine types, then the fifth-bit mask
// for Q5 types, then the levels. Q5_0 thus takes 2 + 4 + 16 = 22 bytes.
void quantize_block(GgmlType type, const float* x, std::byte* b) {
  int q[32];
  float d = 0.0f, m = 0.0f;
  switch (type) {
    case GgmlType::Q4_0:
      quantize_symmetric(x, 16, d, q);
      store_half(b, d);
      pack_nibbles(q, b + 2, nullptr);
      break;
    case GgmlType::Q4_1:
      quantize_affine(x, 16, d, m, q);
      store_half(b, d);
      store_half(b + 2, m);
      pack_nibbles(q, b + 4, nullptr);
      break;
    case GgmlType::Q5_0:
      quantize_symmetric(x, 32, d, q);
      store_half(b, d);
      pack_nibbles(q, b + 6, b + 2);
      break;
    case GgmlType::Q5_1:
      quantize_affine(x, 32, d, m, q);
      store_half(b, d);
      store_half(b + 2, m);
      pack_nibbles(q, b + 8, b + 4);
      break;
    case GgmlType::Q8_0: {
      float amax = 0.0f;
      for (int j = 0; j < 32; ++j) amax = std::max(amax, std::fabs(x[j]));
      d = fp16_to_fp32(fp32_to_fp16(amax / 127.0f));
      const float inv = d != 0.0f ? 1.0f / d : 0.0f;
      store_half(b, d);
      for (int j = 0; j < 32; ++j)
        b[2 + j] = static_cast<std::byte>(static_cast<std::int8_t>(clamp_round(x[j] * inv, -127, 127)));
      break;
    }
    default: break;
  }
}

}  // namespace

// Takes a raw id so that error messages can also name types that GgmlType lacks.
std::string_view ggml_type_name(std::int32_t id) {
  if (const TypeInfo* t = find_type(id)) return t->name;
  switch (id) {
    case 10: return "q2_K";
    case 11: return "q3_K";
    case 12: return "q4_K";
    case 13: return "q5_K";
    case 14: return "q6_K";
    default: return "unknown";
  }
}

// n must be a multiple of the block size, as a remainder is dropped.
std::size_t row_bytes(GgmlType type, std::int64_t n) {
  const TypeInfo& t = type_info(type);
  return static_cast<std::size_t>(n / t.block_elems) * static_cast<std::size_t>(t.block_bytes);
}

void dequantize_row(GgmlType type, const std::byte* src, float* dst, std::int64_t n) {
  weight_kernels(type).decode(src, 0, n, dst);
}

// dst needs row_bytes(type, n) bytes. For block types, values after the last full group of 32 are
// not written.
void quantize_row(GgmlType type, const float* src, std::byte* dst, std::int64_t n) {
  switch (type) {
    case GgmlType::F32: std::memcpy(dst, src, static_cast<std::size_t>(n) * 4); return;
    case GgmlType::F16:
      for (std::int64_t i = 0; i < n; ++i) store_half(dst + 2 * i, src[i]);
      return;
    default: {
      const TypeInfo& t = type_info(type);
      for (std::int64_t i = 0; i < n / 32; ++i) quantize_block(type, src + i * 32, dst + i * t.block_bytes);
      return;
    }
  }
}

}  // namespace corva::asr
