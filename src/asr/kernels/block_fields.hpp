#pragma once
// The fields of a stored weight block, read portably: the half-precision scale and minimum, and the
// values of the 4- and 5-bit types.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "asr/kernels/fp16.hpp"

namespace corva::asr::portable {

// The half-precision value at p.
inline float half_at(const std::byte* p) {
  std::uint16_t h;
  std::memcpy(&h, p, 2);
  return fp16_to_fp32(h);
}

// A block's 32 unsigned values from its 16 bytes of nibbles (low nibbles first) and its 32 fifth
// bits (0 for the 4-bit types).
inline void nibble_values(const std::uint8_t* qs, std::uint32_t qh, int v[32]) {
  for (int j = 0; j < 16; ++j) {
    v[j] = (qs[j] & 15) | static_cast<int>(((qh >> j) & 1u) << 4);
    v[j + 16] = (qs[j] >> 4) | static_cast<int>(((qh >> (j + 16)) & 1u) << 4);
  }
}

}  // namespace corva::asr::portable
