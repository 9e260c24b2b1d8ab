#pragma once
// The instruction sets the engine's kernels use, probed once per process.

namespace corva::asr {

struct CpuFeatures {
  bool avx2 = false;    // AVX2 with FMA and F16C
  bool avx512 = false;  // AVX-512 F, DQ, BW and VL, with the AVX2 set
};

const CpuFeatures& cpu_features();

}  // namespace corva::asr
