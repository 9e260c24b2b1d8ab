#pragma once
// Integer products of the 32-element block weight types: activations quantized to 8 bits in blocks of
// 32 with one scale each, multiplied by the weights' integer values.
//
// Every kernel family computes the same floats. For output (i, n) the blocks b are taken in order:
//   I = Σ_k w[n,b,k]·q[i,b,k], exact in 32 bits; s = dw[n,b]·dx[i,b], rounded to float;
//   q4_0, q5_0, q8_0: acc = fma(s, float(I − offset·S[i,b]), acc)   (offset 8, 16 and 0)
//   q4_1, q5_1:       acc = fma(s, float(I), acc), then acc = fma(m[n,b], dx[i,b]·S[i,b], acc)
// where w is a weight's unsigned 4- or 5-bit value (q8_0: its signed byte), dw and m the block's scale
// and minimum, q the activation's 8-bit values, dx their scale and S = Σ_k q[i,b,k].

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asr/kernels/isa_targets.hpp"
#include "asr/model/ggml_type.hpp"

namespace corva::asr {

// Quantized activation rows (a view): row i's block b holds 32 values at q + (i·blocks + b)·32, its
// scale d, the sum of its values and d·sum at index i·blocks + b.
struct Q8Rows {
  const std::int8_t* q = nullptr;
  const float* d = nullptr;
  const std::int32_t* sum = nullptr;
  const float* scaled_sum = nullptr;
  std::int64_t blocks = 0;
};

// Storage of quantized rows; it only grows.
class Q8Buffer {
 public:
  void reserve(std::int64_t rows, std::int64_t blocks);
  Q8Rows view() const { return {q_.data(), d_.data(), sum_.data(), scaled_sum_.data(), blocks_}; }
  // Row i's blocks, to be written by a quantizer.
  std::int8_t* q(std::int64_t i) { return q_.data() + i * blocks_ * 32; }
  float* d(std::int64_t i) { return d_.data() + i * blocks_; }
  std::int32_t* sum(std::int64_t i) { return sum_.data() + i * blocks_; }
  float* scaled_sum(std::int64_t i) { return scaled_sum_.data() + i * blocks_; }

 private:
  std::vector<std::int8_t> q_;
  std::vector<float> d_;
  std::vector<std::int32_t> sum_;
  std::vector<float> scaled_sum_;
  std::int64_t blocks_ = 0;
};

// One row of `blocks`·32 floats into 8-bit blocks: d = max|x| / 127, q = x·(1/d) rounded to nearest
// even (0 where d is 0), sum = Σq, scaled_sum = d·sum.
using QuantizeQ8 = void (*)(const float* x, std::int64_t blocks, std::int8_t* q, float* d, std::int32_t* sum,
                            float* scaled_sum);

// Weight rows of the packed integer product, kIntNr at a time, block by block: value k of row c at
// q[k / 4][c][k % 4], so that four consecutive values of one row sit in one 32-bit lane.
constexpr int kIntNr = 16;
constexpr int kIntMr = 4;
struct alignas(32) IntPanelBlock {
  std::int8_t q[8][kIntNr][4];
  float d[kIntNr];
  float m[kIntNr];  // the minima of q4_1 and q5_1; 0 for the other types
};

// Packs `count` ≤ kIntNr stored rows (`stride` bytes apart, any alignment) of `blocks` blocks into
// blocks consecutive panel blocks; rows past `count` are zero.
using PackIntPanel = void (*)(const std::byte* rows, std::size_t stride, int count, std::int64_t blocks,
                              IntPanelBlock* out);
// The accumulators of a kIntMr × kIntNr tile: activation rows row0 … row0 + m − 1 (1 ≤ m ≤ kIntMr) against
// blocks block0 … block_end − 1 of one packed panel, into acc[i·kIntNr + c]: from 0 when block0 is 0,
// else on from what acc holds, so that a product over slices of the blocks gives the floats of one pass.
using IntTile = void (*)(const Q8Rows& a, std::int64_t row0, int m, const IntPanelBlock* panel, std::int64_t block0,
                         std::int64_t block_end, float* acc);
// The products of `count` stored rows with n_x quantized activation rows: out[j·ld_out + r].
using IntDotRows = void (*)(const std::byte* rows, std::size_t stride, std::int64_t count, const Q8Rows& x, int n_x,
                            float* out, std::int64_t ld_out);

// Calls X(type) for every type with integer products.
#define CORVA_INT_WEIGHT_TYPES(X) \
  X(GgmlType::Q4_0) X(GgmlType::Q4_1) X(GgmlType::Q5_0) X(GgmlType::Q5_1) X(GgmlType::Q8_0)

// Block types multiplied in integers.
constexpr bool has_int_products(GgmlType t) {
  return t == GgmlType::Q4_0 || t == GgmlType::Q4_1 || t == GgmlType::Q5_0 || t == GgmlType::Q5_1 ||
         t == GgmlType::Q8_0;
}
// What a block's integer values are offset by (q4_0, q5_0), and whether it carries a minimum.
constexpr int int_offset(GgmlType t) { return t == GgmlType::Q4_0 ? 8 : t == GgmlType::Q5_0 ? 16 : 0; }
constexpr bool int_has_min(GgmlType t) { return t == GgmlType::Q4_1 || t == GgmlType::Q5_1; }

// int_products_portable.cpp: the reference forms, and the panel packing every family shares.
void quantize_q8_portable(const float* x, std::int64_t blocks, std::int8_t* q, float* d, std::int32_t* sum,
                          float* scaled_sum);
template <GgmlType T>
void pack_int_panel(const std::byte* rows, std::size_t stride, int count, std::int64_t blocks, IntPanelBlock* out);
template <GgmlType T>
void int_tile_portable(const Q8Rows& a, std::int64_t row0, int m, const IntPanelBlock* panel, std::int64_t block0,
                       std::int64_t block_end, float* acc);
template <GgmlType T>
void int_dots_portable(const std::byte* rows, std::size_t stride, std::int64_t count, const Q8Rows& x, int n_x,
                       float* out, std::int64_t ld_out);

#if defined(__x86_64__)
// int_products_avx2.cpp: vpmaddubsw and vpmaddwd.
CORVA_AVX2 void quantize_q8_avx2(const float* x, std::int64_t blocks, std::int8_t* q, float* d, std::int32_t* sum,
                                 float* scaled_sum);
template <GgmlType T>
CORVA_AVX2 void pack_int_panel_avx2(const std::byte* rows, std::size_t stride, int count, std::int64_t blocks,
                                    IntPanelBlock* out);
template <GgmlType T>
CORVA_AVX2 void int_tile_avx2(const Q8Rows& a, std::int64_t row0, int m, const IntPanelBlock* panel,
                              std::int64_t block0, std::int64_t block_end, float* acc);
template <GgmlType T>
CORVA_AVX2 void int_dots_avx2(const std::byte* rows, std::size_t stride, std::int64_t count, const Q8Rows& x, int n_x,
                              float* out, std::int64_t ld_out);
#endif

}  // namespace corva::asr
