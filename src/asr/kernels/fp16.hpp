#pragma once
// IEEE binary16 conversions.

#include <cstdint>

namespace corva::asr {

// Exact conversion through a table filled once.
float fp16_to_fp32(std::uint16_t h);
// Round to nearest even; overflow gives infinity.
std::uint16_t fp32_to_fp16(float f);

}  // namespace corva::asr
