#pragma once
// The instruction sets the engine's kernels use, probed once per process.

#include <cstddef>

namespace corva::asr {

struct CpuFeatures {
  bool avx2 = false;    // AVX2 with FMA and F16C
  bool avx512 = false;  // AVX-512 F, DQ, BW and VL, with the AVX2 set
};

const CpuFeatures& cpu_features();

// The instruction families the kernels are written for, narrowest first.
enum class Isa : std::size_t { Portable = 0, Avx2 = 1, Avx512 = 2 };
inline constexpr std::size_t kIsaCount = 3;

// Whether this processor runs the family's kernels.
bool isa_supported(Isa isa);
// The widest family this processor runs, chosen once.
Isa best_isa();

}  // namespace corva::asr
