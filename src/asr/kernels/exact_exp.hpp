#pragma once
// A vectorised e^x for float rows whose every result equals std::exp(float) bit for bit (glibc's expf:
// x·32/ln 2 split into an integer and a remainder in double, a table of 2^(i/32) and a cubic), so rows
// computed with it keep the values of the scalar loop they replace.

#include <cstdint>

#include "asr/kernels/cpu_features.hpp"

namespace corva::asr {

// out[i] = std::exp(x[i] − shift) for n floats (the difference rounded to float first); out may be x.
void exact_exp_shifted(const float* x, std::int64_t n, float shift, float* out);

// The same computed by one instruction family; null when this processor lacks it.
using ExactExp = void (*)(const float* x, std::int64_t n, float shift, float* out);
ExactExp exact_exp_for(Isa isa);

}  // namespace corva::asr
