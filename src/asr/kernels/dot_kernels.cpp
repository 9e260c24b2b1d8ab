/*
 * Sums a float row in blocks of 32 through eight running lanes, added pairwise at the end; floats
 * past the last whole block are ignored.
 */
#include "asr/kernels/dot_kernels.hpp"

namespace corva::asr {

void block_sums(const float* x, std::int64_t n, float* sums) {
  for (std::int64_t b = 0; b < n / kSumBlock; ++b) {
    const float* xb = x + b * kSumBlock;
    float lanes[8] = {};
    for (int i = 0; i < kSumBlock; i += 8) {
      for (int k = 0; k < 8; ++k) lanes[k] += xb[i + k];
    }
    sums[b] = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
  }
}

}  // namespace corva::asr
