#pragma once
// Random stored weight rows of every type, with their elements as the engine decodes them.

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "asr/kernels/fp16.hpp"
#include "asr/model/weight_type.hpp"

namespace corva::asr::testing {

inline constexpr GgmlType kAllTypes[] = {GgmlType::F32,  GgmlType::F16,  GgmlType::Q4_0, GgmlType::Q4_1,
                                         GgmlType::Q5_0, GgmlType::Q5_1, GgmlType::Q8_0};

// A weight row stored `offset` bytes into its buffer (model files leave rows at any alignment).
struct StoredRow {
  std::vector<std::byte> buffer;
  std::size_t offset = 0;
  std::vector<float> values;  // the decoded elements

  const std::byte* data() const { return buffer.data() + offset; }
};

// Float types hold random values; block types random bytes everywhere (every quant, fifth-bit pattern and
// int8 value, -128 included) under finite random scales and minima.
inline StoredRow random_row(GgmlType type, std::int64_t n, std::size_t offset, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  StoredRow r;
  r.offset = offset;
  r.buffer.resize(offset + row_bytes(type, n));
  std::byte* p = r.buffer.data() + offset;
  if (type == GgmlType::F32 || type == GgmlType::F16) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (float& e : v) e = value(rng);
    quantize_row(type, v.data(), p, n);
  } else {
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = offset; i < r.buffer.size(); ++i) r.buffer[i] = static_cast<std::byte>(byte(rng));
    const int block = type_info(type).block_bytes;
    const bool has_min = type == GgmlType::Q4_1 || type == GgmlType::Q5_1;
    for (std::int64_t b = 0; b < n / 32; ++b) {
      const std::uint16_t d = fp32_to_fp16(0.05f * value(rng));
      const std::uint16_t m = fp32_to_fp16(value(rng));
      std::memcpy(p + b * block, &d, 2);
      if (has_min) std::memcpy(p + b * block + 2, &m, 2);
    }
  }
  r.values.resize(static_cast<std::size_t>(n));
  dequantize_row(type, p, r.values.data(), n);
  return r;
}

inline std::vector<float> random_vector(std::int64_t n, float center, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(center - 1.0f, center + 1.0f);
  std::vector<float> x(static_cast<std::size_t>(n));
  for (float& e : x) e = value(rng);
  return x;
}

// Σ w·x in double, and a float rounding bound for it: a small multiple of ε·Σ|w·x|.
struct ExactDot {
  double value = 0.0;
  double tolerance = 0.0;
};
inline ExactDot exact_dot(const float* w, const float* x, std::int64_t n) {
  ExactDot d;
  double magnitude = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    d.value += static_cast<double>(w[i]) * x[i];
    magnitude += std::fabs(static_cast<double>(w[i]) * x[i]);
  }
  d.tolerance = 1e-5 * magnitude + 1e-6;
  return d;
}

}  // namespace corva::asr::testing
