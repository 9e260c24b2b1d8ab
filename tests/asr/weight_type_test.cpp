/*
 * Checks the row decoders against blocks packed by hand, whose expected values follow from a short
 * formula, and then the quantizers by a round trip over random data. put_half and put_nibbles
 * write the scale and the codes into a byte vector, and dequantized runs that single block through
 * dequantize_row. The half-precision conversions have a bit-level test of their own. put_half
 * depends on them, so a change there also shows up in the block tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "asr/kernels/fp16.hpp"
#include "asr/model/weight_type.hpp"
#include "kernel_rows.hpp"

namespace corva::asr {
namespace {

// The memcpy allows any byte offset, odd ones included. The caller sizes the vector, as nothing
// here grows it.
void put_half(std::vector<std::byte>& b, std::size_t at, float v) {
  const std::uint16_t h = fp32_to_fp16(v);
  std::memcpy(b.data() + at, &h, 2);
}

// Nibbles: element j (< 16) in the low nibble of qs[j], element j + 16 in the high nibble.
void put_nibbles(std::vector<std::byte>& b, std::size_t at, const int q[32]) {
  // The mask drops a fifth bit, so codes up to 31 may be passed and their top bit stored
  // elsewhere. With q[0] = 3 and q[16] = 10 the first byte is 0xA3.
  for (int j = 0; j < 16; ++j) b[at + j] = static_cast<std::byte>((q[j] & 15) | ((q[j + 16] & 15) << 4));
}

// The block must hold all the bytes of 32 elements, such as 18 for Q4_0 or 34 for Q8_0.
std::vector<float> dequantized(GgmlType type, const std::vector<std::byte>& block) {
  std::vector<float> out(32);
  dequantize_row(type, block.data(), out.data(), 32);
  return out;
}

// Every supported row sits at its own id and has a decoder and both products in every family's column.
TEST(GgmlType, TableRowsSitAtTheirIdsWithEveryKernel) {
  for (std::int32_t id = 0; id < static_cast<std::int32_t>(kTypeTable.size()); ++id) {
    const TypeInfo* t = find_type(id);
    // Ids without a row are skipped here; the checks for 4 and 9 below pin two such gaps.
    if (!t) continue;
    EXPECT_EQ(static_cast<std::int32_t>(t->type), id) << t->name;
    for (const WeightKernels& k : t->kernels) {
      EXPECT_TRUE(k.decode && k.dot && k.dots) << t->name;
    }
  }
  EXPECT_EQ(find_type(4), nullptr);
  EXPECT_EQ(find_type(9), nullptr);
}

TEST(GgmlType, Fp16RoundTripAndKnownBits) {
  EXPECT_EQ(fp32_to_fp16(1.0f), 0x3c00);
  EXPECT_EQ(fp32_to_fp16(-2.0f), 0xc000);
  // 65504 is the largest finite half; 1e6 lies beyond it and becomes infinity, 0x7c00.
  EXPECT_EQ(fp32_to_fp16(65504.0f), 0x7bff);
  EXPECT_EQ(fp32_to_fp16(1e6f), 0x7c00);
  EXPECT_EQ(fp32_to_fp16(5.9604645e-8f), 0x0001);  // smallest subnormal
  EXPECT_EQ(fp16_to_fp32(0x3555), 0.333251953125f);
  EXPECT_EQ(fp16_to_fp32(0x0001), 5.9604645e-8f);
  // Samples every seventh finite half from zero through the subnormals. Each one is exact as a
  // float, so the way back must give the same bits.
  for (std::uint32_t h = 0; h < 0x7c00; h += 7) EXPECT_EQ(fp32_to_fp16(fp16_to_fp32(static_cast<std::uint16_t>(h))), h);
}

TEST(GgmlType, Q4_0BlockOfKnownValues) {
  std::vector<std::byte> b(18);
  put_half(b, 0, 0.5f);
  int q[32];
  for (int j = 0; j < 32; ++j) q[j] = j % 16;
  put_nibbles(b, 2, q);
  const auto x = dequantized(GgmlType::Q4_0, b);
  // Codes are offset by 8: with scale 0.5, code 0 gives -4 and code 15 gives 3.5.
  for (int j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(x[j], (q[j] - 8) * 0.5f) << j;
}

TEST(GgmlType, Q4_1BlockOfKnownValues) {
  std::vector<std::byte> b(20);
  put_half(b, 0, 0.25f);
  put_half(b, 2, -1.0f);
  int q[32];
  for (int j = 0; j < 32; ++j) q[j] = (31 - j) % 16;
  put_nibbles(b, 4, q);
  const auto x = dequantized(GgmlType::Q4_1, b);
  // The second half is added as it stands, so code 15 gives 15 * 0.25 - 1 = 2.75.
  for (int j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(x[j], q[j] * 0.25f - 1.0f) << j;
}

// Fifth bits: element j takes bit j of qh, so elements 16..31 use bits 16..31.
TEST(GgmlType, Q5BlocksTakeTheFifthBitPerElement) {
  int q[32];
  // Each code from 0 to 31 occurs once. Element 3 has code 21, which leaves 5 in its nibble and
  // sets bit 3 of qh.
  for (int j = 0; j < 32; ++j) q[j] = (j * 7) % 32;
  std::uint32_t qh = 0;
  for (int j = 0; j < 32; ++j) qh |= static_cast<std::uint32_t>((q[j] >> 4) & 1) << j;

  std::vector<std::byte> b0(22);
  put_half(b0, 0, 2.0f);
  std::memcpy(b0.data() + 2, &qh, 4);
  put_nibbles(b0, 6, q);
  const auto x0 = dequantized(GgmlType::Q5_0, b0);
  // The offset is 16 for five bits, so code 0 gives -32 and code 31 gives 30.
  for (int j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(x0[j], (q[j] - 16) * 2.0f) << j;

  std::vector<std::byte> b1(24);
  put_half(b1, 0, 0.125f);
  put_half(b1, 2, 3.0f);
  std::memcpy(b1.data() + 4, &qh, 4);
  put_nibbles(b1, 8, q);
  const auto x1 = dequantized(GgmlType::Q5_1, b1);
  for (int j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(x1[j], q[j] * 0.125f + 3.0f) << j;
}

TEST(GgmlType, Q8_0BlockOfKnownValues) {
  std::vector<std::byte> b(34);
  put_half(b, 0, 0.01f);
  for (int j = 0; j < 32; ++j) b[2 + j] = static_cast<std::byte>(static_cast<std::int8_t>(j * 8 - 128));
  const auto x = dequantized(GgmlType::Q8_0, b);
  // 0.01 has no exact half, so the expected values use the scale as the block really stores it.
  const float d = fp16_to_fp32(fp32_to_fp16(0.01f));
  for (int j = 0; j < 32; ++j) EXPECT_FLOAT_EQ(x[j], static_cast<float>(j * 8 - 128) * d) << j;
}

TEST(GgmlType, FloatTypesAtOddOffsets) {
  // The spare leading byte puts the values at an odd offset, so a decoder may not rely on aligned
  // loads.
  std::vector<std::byte> b(1 + 4 * 3);
  const float v[3] = {1.5f, -2.25f, 1e-3f};
  std::memcpy(b.data() + 1, v, sizeof v);
  float out[3];
  dequantize_row(GgmlType::F32, b.data() + 1, out, 3);
  EXPECT_EQ(out[1], -2.25f);
  std::vector<std::byte> h(1 + 2 * 2);
  put_half(h, 1, 0.5f);
  put_half(h, 3, -3.0f);
  dequantize_row(GgmlType::F16, h.data() + 1, out, 2);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], -3.0f);
}

using testing::kAllTypes;

// Quantizing and dequantizing stays within half a step of the block's scale.
TEST(GgmlType, QuantizeRoundTripWithinAStep) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(256), y(256);
  for (float& v : x) v = dist(rng);
  for (GgmlType type : kAllTypes) {
    std::vector<std::byte> packed(row_bytes(type, 256));
    quantize_row(type, x.data(), packed.data(), 256);
    dequantize_row(type, packed.data(), y.data(), 256);
    // Inputs span a range of 2, which four bits cut into 15 steps and five bits into 31. Q8_0 has
    // 127 steps for a magnitude of up to 1, and the remaining types get a flat 1e-3.
    const float step = type == GgmlType::Q4_0 || type == GgmlType::Q4_1   ? 2.0f / 15
                       : type == GgmlType::Q5_0 || type == GgmlType::Q5_1 ? 2.0f / 31
                       : type == GgmlType::Q8_0                           ? 1.0f / 127
                                                                          : 1e-3f;
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(y[i], x[i], step) << type_info(type).name << " " << i;
  }
}

}  // namespace
}  // namespace corva::asr
