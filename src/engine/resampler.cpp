/*
 * Steps through the input at fractional read positions and blends the two samples around each one.
 */
#include "engine/resampler.hpp"

#include <cmath>
#include <cstddef>

namespace corva::engine {

std::vector<float> resample_to_16k(std::span<const float> input, std::uint32_t rate) {
  const std::size_t n = input.size();
  if (n == 0 || rate == 0) return {};
  const double ratio = static_cast<double>(kTargetSampleRate) / static_cast<double>(rate);
  // 480 samples at 48000 Hz give m = 160 with a step of 3.
  const auto m = static_cast<std::size_t>(std::round(ratio * static_cast<double>(n)));
  const double step = 1.0 / ratio;
  std::vector<float> output;
  output.reserve(m);
  double position = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const auto k = static_cast<std::size_t>(std::floor(position));
    const float a = k < n ? input[k] : 0.0f;
    // At the end the last sample is held: 2 samples at 8000 Hz are read at 0, 0.5, 1 and 1.5, and
    // 1.5 has no right neighbour.
    const float b = k + 1 < n ? input[k + 1] : a;
    const auto fraction = static_cast<float>(position - static_cast<double>(k));
    output.push_back(a + (b - a) * fraction);
    position += step;
  }
  return output;
}

}  // namespace corva::engine
