/*
 * Scalar decoders that turn part of a stored weight row into floats, one per element type, each
 * reached through its decode_row_portable specialisation. For the block formats, for_blocks walks
 * the blocks and hands each one to a lambda that reads the header and writes 32 floats. The q4_0
 * and q5_0 blocks subtract a fixed centre before scaling, the q4_1 and q5_1 blocks add a stored
 * minimum after it, and q8_0 scales signed bytes directly.
 */
#include <cstring>

#include "asr/kernels/block_fields.hpp"
#include "asr/kernels/weight_kernels.hpp"

namespace corva::asr {
namespace {

using portable::half_at;

// Unsigned, so that shifting right by 4 gives 0 to 15 with no sign bits mixed in.
std::uint8_t byte_at(const std::byte* p, int i) { return static_cast<std::uint8_t>(p[i]); }

std::uint32_t high_bits(const std::byte* p) {
  std::uint32_t qh;
  // Copied because the field may sit at any alignment.
  std::memcpy(&qh, p, 4);
  return qh;
}

void decode_f32(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  std::memcpy(out, row + first * 4, static_cast<std::size_t>(count) * 4);
}

// Works element by element, so first and count may be any numbers, unlike in the block formats.
void decode_f16(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for (std::int64_t i = 0; i < count; ++i) out[i] = half_at(row + 2 * (first + i));
}

// Calls block(bytes, out) for every 32-element block of the range.
template <class Block>
void for_blocks(const std::byte* row, std::int64_t first, std::int64_t count, float* out, int bytes, Block block) {
  // first / 32 is the index of the starting block: first = 64 with 22-byte blocks starts at byte
  // 44.
  const std::byte* p = row + (first / 32) * bytes;
  for (std::int64_t b = 0; b < count / 32; ++b) block(p + b * bytes, out + b * 32);
}

// Byte j holds elements j and j + 16, not two neighbours. With d = 0.5, byte 0xA3 gives o[j] = (3
// − 8)·0.5 = −2.5 and o[j + 16] = (10 − 8)·0.5 = 1.
void decode_q4_0(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks(row, first, count, out, 18, [](const std::byte* p, float* o) {
    const float d = half_at(p);
    for (int j = 0; j < 16; ++j) {
      const std::uint8_t q = byte_at(p + 2, j);
      o[j] = static_cast<float>((q & 15) - 8) * d;
      o[j + 16] = static_cast<float>((q >> 4) - 8) * d;
    }
  });
}

// Same nibble order as q4_0, but the minimum m follows the scale and nothing is subtracted: with d
// = 0.5 and m = −1, byte 0xA3 gives 0.5 and 4.
void decode_q4_1(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks(row, first, count, out, 20, [](const std::byte* p, float* o) {
    const float d = half_at(p), m = half_at(p + 2);
    for (int j = 0; j < 16; ++j) {
      const std::uint8_t q = byte_at(p + 4, j);
      o[j] = static_cast<float>(q & 15) * d + m;
      o[j + 16] = static_cast<float>(q >> 4) * d + m;
    }
  });
}

// The 5-bit values of one q5 block (qh at p, qs at p + 4).
void q5_values(const std::byte* p, int* q) {
  // The nibbles are passed before the fifth bits, the reverse of their order in the block.
  portable::nibble_values(reinterpret_cast<const std::uint8_t*>(p + 4), high_bits(p), q);
}

void decode_q5_0(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks(row, first, count, out, 22, [](const std::byte* p, float* o) {
    const float d = half_at(p);
    int q[32];
    // Skips the scale only; the 5-bit values 0 to 31 then become −16 to 15 before scaling.
    q5_values(p + 2, q);
    for (int j = 0; j < 32; ++j) o[j] = static_cast<float>(q[j] - 16) * d;
  });
}

void decode_q5_1(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks(row, first, count, out, 24, [](const std::byte* p, float* o) {
    const float d = half_at(p), m = half_at(p + 2);
    int q[32];
    // Skips both the scale and the minimum, 2 bytes each.
    q5_values(p + 4, q);
    for (int j = 0; j < 32; ++j) o[j] = static_cast<float>(q[j]) * d + m;
  });
}

void decode_q8_0(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  for_blocks(row, first, count, out, 34, [](const std::byte* p, float* o) {
    const float d = half_at(p);
    // The cast to a signed byte matters: 0xff must count as −1, not 255.
    for (int j = 0; j < 32; ++j) o[j] = static_cast<float>(static_cast<std::int8_t>(p[2 + j])) * d;
  });
}

}  // namespace

// These specialisations give other files access to the decoders above, which are local to this
// one.
template <>
void decode_row_portable<GgmlType::F32>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_f32(row, first, count, out);
}
template <>
void decode_row_portable<GgmlType::F16>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_f16(row, first, count, out);
}
template <>
void decode_row_portable<GgmlType::Q4_0>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_q4_0(row, first, count, out);
}
template <>
void decode_row_portable<GgmlType::Q4_1>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_q4_1(row, first, count, out);
}
template <>
void decode_row_portable<GgmlType::Q5_0>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_q5_0(row, first, count, out);
}
template <>
void decode_row_portable<GgmlType::Q5_1>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_q5_1(row, first, count, out);
}
// The block decoders rely on the caller for whole blocks: a count that is not a multiple of 32
// leaves the end of out unwritten.
template <>
void decode_row_portable<GgmlType::Q8_0>(const std::byte* row, std::int64_t first, std::int64_t count, float* out) {
  decode_q8_0(row, first, count, out);
}

}  // namespace corva::asr
