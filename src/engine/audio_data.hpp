#pragma once
// A finished recording as the engine hands it to the recording savers.

#include <cstdint>
#include <vector>

namespace corva::engine {

struct AudioData {
  std::vector<float> samples;  // mono, nominal range -1.0 to 1.0
  std::uint64_t duration_ms = 0;
  std::uint32_t sample_rate = 0;  // Hz
};

}  // namespace corva::engine
