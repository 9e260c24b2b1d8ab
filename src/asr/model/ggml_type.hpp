#pragma once
// The tensor element type ids of the model file.

#include <cstdint>

namespace corva::asr {

enum class GgmlType : std::int32_t { F32 = 0, F16 = 1, Q4_0 = 2, Q4_1 = 3, Q5_0 = 6, Q5_1 = 7, Q8_0 = 8 };

}  // namespace corva::asr
