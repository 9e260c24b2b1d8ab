#include "asr/kernels/gemm/int_gemm.hpp"

#include <algorithm>

#include "asr/model/weight_type.hpp"

namespace corva::asr::gemm {
namespace {

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Packed panels of one slab of weight rows (4 MB): the slab stays in the last-level cache while every
// activation row passes it, and a wide weight (the vocabulary) is never packed whole.
constexpr std::int64_t kSlabBytes = std::int64_t{4} << 20;
// Activation bytes of one task's rows (128 KB), which stay in the level-2 cache while the task's weight
// panels pass them; at most kMaxChunkRows rows.
constexpr std::int64_t kChunkBytes = std::int64_t{128} << 10;
constexpr std::int64_t kMaxChunkRows = 192;
// Panel blocks one pass of a task's rows takes (15 KB), which stay in the level-1 cache while each row
// meets them; a deeper panel is taken in slices of this many, every row's sums kept between them.
constexpr std::int64_t kSliceBlocks = 24;

// One tile's results into C: the bias added (0 without one, as the few-row products add it), then C's
// old value with `accumulate`, then GELU. Each case is its own loop, so that it vectorizes.
void store_tile(const IntProduct& p, const KernelSet& kernels, const float* acc, std::int64_t r0, int m,
                std::int64_t n0, int n) {
  static constexpr float kNoBias[kIntNr] = {};
  const float* bias = p.bias != nullptr ? p.bias + n0 : kNoBias;
  for (int i = 0; i < m; ++i) {
    float* out = p.c + (r0 + i) * p.ldc + n0;
    const float* a = acc + i * kIntNr;
    if (p.accumulate) {
      for (int j = 0; j < n; ++j) out[j] += a[j] + bias[j];
    } else {
      for (int j = 0; j < n; ++j) out[j] = a[j] + bias[j];
    }
    if (p.gelu) kernels.gelu(out, n);
  }
}

}  // namespace

void int_gemm(const IntProduct& p, TaskRunner& runner, IntPackedB& packed, const KernelSet& kernels) {
  if (p.m <= 0 || p.n <= 0) return;
  const WeightKernels& wk = weight_kernels(p.type, kernels.isa);
  const std::int64_t blocks = p.a.blocks;
  const std::int64_t panel_bytes = blocks * static_cast<std::int64_t>(sizeof(IntPanelBlock));
  const std::int64_t slab_panels = std::max<std::int64_t>(1, kSlabBytes / std::max<std::int64_t>(1, panel_bytes));
  const std::int64_t chunk_rows = std::clamp<std::int64_t>(
      kChunkBytes / std::max<std::int64_t>(1, 32 * blocks) / kIntMr * kIntMr, kIntMr, kMaxChunkRows);
  const int threads = std::max(1, runner.threads());
  for (std::int64_t slab0 = 0; slab0 * kIntNr < p.n; slab0 += slab_panels) {
    const std::int64_t n_begin = slab0 * kIntNr;
    const std::int64_t panels = std::min(slab_panels, ceil_div(p.n - n_begin, kIntNr));
    const auto need = static_cast<std::size_t>(panels * blocks);
    if (packed.blocks.size() < need) packed.blocks.resize(need);
    const std::int64_t per_pack = std::max<std::int64_t>(1, panels / (4 * threads));
    runner.run(static_cast<int>(ceil_div(panels, per_pack)), [&](int task) {
      const std::int64_t end = std::min(panels, (task + 1) * per_pack);
      for (std::int64_t q = task * per_pack; q < end; ++q) {
        const std::int64_t n0 = n_begin + q * kIntNr;
        const auto cols = static_cast<int>(std::min<std::int64_t>(kIntNr, p.n - n0));
        wk.pack_int(p.w + static_cast<std::size_t>(n0) * p.stride, p.stride, cols, blocks,
                    packed.blocks.data() + q * blocks);
      }
    });
    const std::int64_t m_chunks = ceil_div(p.m, chunk_rows);
    const std::int64_t n_chunks = std::clamp<std::int64_t>(ceil_div(3 * threads, m_chunks), 1, panels);
    const std::int64_t chunk_panels = ceil_div(panels, n_chunks);
    runner.run(static_cast<int>(m_chunks * n_chunks), [&](int task) {
      const std::int64_t m0 = task / n_chunks * chunk_rows, m1 = std::min(p.m, m0 + chunk_rows);
      const std::int64_t q0 = task % n_chunks * chunk_panels, q1 = std::min(panels, q0 + chunk_panels);
      alignas(32) float acc[kMaxChunkRows * kIntNr];
      for (std::int64_t q = q0; q < q1; ++q) {
        const std::int64_t n0 = n_begin + q * kIntNr;
        const auto n = static_cast<int>(std::min<std::int64_t>(kIntNr, p.n - n0));
        const IntPanelBlock* panel = packed.blocks.data() + q * blocks;
        for (std::int64_t b0 = 0; b0 < std::max<std::int64_t>(blocks, 1); b0 += kSliceBlocks) {
          const std::int64_t b1 = std::min(blocks, b0 + kSliceBlocks);
          for (std::int64_t r0 = m0; r0 < m1; r0 += kIntMr) {
            const auto m = static_cast<int>(std::min<std::int64_t>(kIntMr, m1 - r0));
            wk.int_tile(p.a, r0, m, panel, b0, b1, acc + (r0 - m0) * kIntNr);
          }
        }
        for (std::int64_t r0 = m0; r0 < m1; r0 += kIntMr) {
          const auto m = static_cast<int>(std::min<std::int64_t>(kIntMr, m1 - r0));
          store_tile(p, kernels, acc + (r0 - m0) * kIntNr, r0, m, n0, n);
        }
      }
    });
  }
}

}  // namespace corva::asr::gemm
