#pragma once
// Passes over a float row, vectorised per instruction family: its largest value, its sum in a fixed
// order, where a value first occurs, and the row scaled.

#include <cstdint>

#include "asr/kernels/cpu_features.hpp"

namespace corva::asr {

struct RowPasses {
  // The largest of x[0, n), NaNs skipped; −∞ when there is none.
  float (*max)(const float* x, std::int64_t n);
  // Σ x[i] in 16 lanes: lane k adds x[16·j + k] of the whole groups of 16, the lanes are added in order,
  // then the rest in order. Every family gives the same float.
  float (*sum)(const float* x, std::int64_t n);
  // The first i with x[i] == value, or n when there is none.
  std::int64_t (*find)(const float* x, std::int64_t n, float value);
  // out[i] = x[i]·s rounded to float, as float multiplication gives it. The product is formed in double,
  // where it is exact: float multiplication of subnormals takes a slow microcode path on x86, and
  // probability rows hold many of them. out may be x.
  void (*scale)(const float* x, std::int64_t n, float s, float* out);
};

// The widest family's passes this processor runs.
const RowPasses& row_passes();
// One family's passes; null when this processor lacks it.
const RowPasses* row_passes_for(Isa isa);

}  // namespace corva::asr
