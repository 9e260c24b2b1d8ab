/*
 * Portable scalar products of block-quantized weight rows with activation rows held as 8-bit
 * blocks of 32 values. Activations go through quantize_q8_portable first; weights are then either
 * packed by pack_int_panel for int_tile_portable or decoded in place by int_dots_portable. Both
 * routes add block products through accumulate_block in ascending block order, so a pair of rows
 * gives the same float either way.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "asr/kernels/block_fields.hpp"
#include "asr/kernels/int_products.hpp"
#include "asr/kernels/weight_kernels.hpp"
#include "asr/model/weight_type.hpp"

namespace corva::asr {
namespace {

using portable::half_at;

// One stored block's integer values (4- and 5-bit types unsigned, q8_0 signed), scale and minimum.
template <GgmlType T>
void block_values(const std::byte* p, int v[32], float& d, float& m) {
  d = half_at(p);
  m = int_has_min(T) ? half_at(p + 2) : 0.0f;
  if constexpr (T == GgmlType::Q8_0) {
    for (int j = 0; j < 32; ++j) v[j] = static_cast<std::int8_t>(p[2 + j]);
    return;
  }
  constexpr bool five_bit = T == GgmlType::Q5_0 || T == GgmlType::Q5_1;
  constexpr int header = int_has_min(T) ? 4 : 2;
  // A five-bit block keeps its fifth bits in the 4 bytes after the header, so its nibbles start at
  // byte 8 with a stored minimum and at byte 6 without.
  const auto* qs = reinterpret_cast<const std::uint8_t*>(p + header + (five_bit ? 4 : 0));
  std::uint32_t qh = 0;
  if (five_bit) std::memcpy(&qh, p + header, 4);
  portable::nibble_values(qs, qh, v);
}

// One block's step of the accumulation (see int_products.hpp).
template <GgmlType T>
float accumulate_block(float acc, std::int32_t dot, float dw, float m, float dx, std::int32_t sum, float scaled_sum) {
  const float s = dw * dx;
  if constexpr (int_has_min(T)) {
    // Weights are dw·v + m, so the minimum's share is m times the activation block's scaled sum,
    // with no second pass over the values.
    acc = std::fma(s, static_cast<float>(dot), acc);
    return std::fma(m, scaled_sum, acc);
  } else {
    // Weights are dw·(v − offset), and the offset's share comes out of the block sum: with an
    // offset of 8, v = 3 and q = 10 give 30 − 80 = −50.
    return std::fma(s, static_cast<float>(dot - int_offset(T) * sum), acc);
  }
}

}  // namespace

void quantize_q8_portable(const float* x, std::int64_t blocks, std::int8_t* q, float* d, std::int32_t* sum,
                          float* scaled_sum) {
  for (std::int64_t b = 0; b < blocks; ++b) {
    const float* xb = x + b * 32;
    float amax = 0.0f;
    for (int j = 0; j < 32; ++j) amax = std::max(amax, std::fabs(xb[j]));
    const float scale = amax / 127.0f;
    // An all-zero block has scale 0, and a zero inverse stores it as zeros instead of NaN.
    // Otherwise a largest magnitude of 2.54 gives scale 0.02, and 1.0 is stored as 50.
    const float inv = scale != 0.0f ? 1.0f / scale : 0.0f;
    std::int32_t s = 0;
    for (int j = 0; j < 32; ++j) {
      const long r = std::lrint(xb[j] * inv);
      const auto v = static_cast<std::int8_t>(std::clamp<long>(r, -128, 127));
      q[b * 32 + j] = v;
      s += v;
    }
    d[b] = scale;
    sum[b] = s;
    scaled_sum[b] = scale * static_cast<float>(s);
  }
}

template <GgmlType T>
void pack_int_panel(const std::byte* rows, std::size_t stride, int count, std::int64_t blocks, IntPanelBlock* out) {
  const int block_bytes = type_info(T).block_bytes;
  for (std::int64_t b = 0; b < blocks; ++b) {
    IntPanelBlock& pb = out[b];
    // Lanes from `count` up stay zero, scale and minimum included, so the tile kernel can run all
    // kIntNr lanes of a partly filled panel.
    std::memset(&pb, 0, sizeof pb);
    for (int c = 0; c < count; ++c) {
      int v[32];
      block_values<T>(rows + static_cast<std::size_t>(c) * stride + b * block_bytes, v, pb.d[c], pb.m[c]);
      // Four consecutive values of one row sit together, then the next row's four: value 9 of row
      // c goes to q[2][c][1].
      for (int k = 0; k < 32; ++k) pb.q[k / 4][c][k % 4] = static_cast<std::int8_t>(v[k]);
    }
  }
}

template <GgmlType T>
void int_tile_portable(const Q8Rows& a, std::int64_t row0, int m, const IntPanelBlock* panel, std::int64_t block0,
                       std::int64_t block_end, float* acc) {
  for (int i = 0; i < m; ++i) {
    const std::int64_t row = row0 + i;
    for (int c = 0; c < kIntNr; ++c) {
      // A range starting at block 0 ignores what acc holds; a later one continues from it. Ranges
      // must therefore run in ascending order with acc kept between them, which gives the same
      // floats as one pass.
      float sum = block0 == 0 ? 0.0f : acc[i * kIntNr + c];
      for (std::int64_t b = block0; b < block_end; ++b) {
        const IntPanelBlock& pb = panel[b];
        const std::int64_t at = row * a.blocks + b;
        const std::int8_t* q = a.q + at * 32;
        std::int32_t dot = 0;
        for (int k = 0; k < 32; ++k) {
          const std::int8_t w = pb.q[k / 4][c][k % 4];
          dot += (T == GgmlType::Q8_0 ? w : static_cast<std::uint8_t>(w)) * q[k];
        }
        sum = accumulate_block<T>(sum, dot, pb.d[c], pb.m[c], a.d[at], a.sum[at], a.scaled_sum[at]);
      }
      acc[i * kIntNr + c] = sum;
    }
  }
}

template <GgmlType T>
void int_dots_portable(const std::byte* rows, std::size_t stride, std::int64_t count, const Q8Rows& x, int n_x,
                       float* out, std::int64_t ld_out) {
  const int block_bytes = type_info(T).block_bytes;
  for (std::int64_t r = 0; r < count; ++r) {
    const std::byte* row = rows + static_cast<std::size_t>(r) * stride;
    for (int j = 0; j < n_x; ++j) {
      float sum = 0.0f;
      for (std::int64_t b = 0; b < x.blocks; ++b) {
        int v[32];
        float dw = 0.0f, m = 0.0f;
        block_values<T>(row + b * block_bytes, v, dw, m);
        const std::int64_t at = j * x.blocks + b;
        std::int32_t dot = 0;
        // At most 32·128·128 = 524288 in magnitude, so the sum fits 32 bits and converts to float
        // exactly.
        for (int k = 0; k < 32; ++k) dot += v[k] * x.q[at * 32 + k];
        sum = accumulate_block<T>(sum, dot, dw, m, x.d[at], x.sum[at], x.scaled_sum[at]);
      }
      out[j * ld_out + r] = sum;
    }
  }
}

void Q8Buffer::reserve(std::int64_t rows, std::int64_t blocks) {
  blocks_ = blocks;
  const auto n = static_cast<std::size_t>(rows * blocks);
  // Storage only grows, and d_ has one entry per block, so its size stands for all four arrays.
  if (d_.size() < n) {
    q_.resize(n * 32);
    d_.resize(n);
    sum_.resize(n);
    scaled_sum_.resize(n);
  }
}

#define CORVA_INSTANTIATE(T)                                                                                  \
  template void pack_int_panel<T>(const std::byte*, std::size_t, int, std::int64_t, IntPanelBlock*);          \
  template void int_tile_portable<T>(const Q8Rows&, std::int64_t, int, const IntPanelBlock*, std::int64_t,    \
                                     std::int64_t, float*);                                                   \
  template void int_dots_portable<T>(const std::byte*, std::size_t, std::int64_t, const Q8Rows&, int, float*, \
                                     std::int64_t);
// The template bodies are visible only here, so a weight type absent from this list would fail to
// link where its kernels are used.
CORVA_INT_WEIGHT_TYPES(CORVA_INSTANTIATE)
#undef CORVA_INSTANTIATE

}  // namespace corva::asr
