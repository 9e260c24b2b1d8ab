#include "asr/kernels/gemm/gemm.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corva::asr::gemm {
namespace {

// Rows of A per block: the packed block (kBlockRows × kKc floats, 192 KB) stays in the level-2 cache while
// every B panel of its K block passes it, so B is read from the last-level cache once per block.
constexpr std::int64_t kBlockRows = 192;

// Whole micro-panels of mr rows in one A block.
std::int64_t block_panels(int mr) { return std::max<std::int64_t>(1, kBlockRows / mr); }

// Packed floats of one slab of B columns (8 MB).
constexpr std::int64_t kSlabFloats = std::int64_t{2} << 20;

// A B panel of at most this many floats (16 KB) stays in the level-1 cache while the block's A
// micro-panels pass it. A wider one would be pushed out by them: then one A micro-panel stays there
// while the B panels stream past it from the level-2 cache. The order leaves every sum as it is.
constexpr std::int64_t kLevel1PanelFloats = 4096;

// B floats of one K block that stay in the level-2 cache beside the packed A block (256 KB): when the B
// panels stream past one A micro-panel at a time, they do so in groups of this size, so each B panel
// comes from the last-level cache once per A block rather than once per micro-panel.
constexpr std::int64_t kLevel2PanelFloats = std::int64_t{1} << 16;

// Fewest B panels per task for which A is packed (when the kernels can read A in place).
constexpr std::int64_t kPackAMinPanels = 8;

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Grows a buffer of the calling thread; used for packed A blocks and decoded weight rows.
float* thread_buffer(std::vector<float>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

// `count` rows of `depth` floats, `ld` apart, transposed: out[k·out_ld + i] = src[i·ld + k].
void transpose_rows(const float* src, std::int64_t ld, std::int64_t depth, int count, float* out, std::int64_t out_ld) {
  std::int64_t k = 0;
#if defined(__SSE2__)
  // Four rows by four columns at a time, transposed in registers.
  for (; k + 4 <= depth; k += 4) {
    // Each row is a stream of its own, too many for the hardware prefetcher: each is asked for two lines ahead.
    if (k % 16 == 0) {
      for (int r = 0; r < count; ++r) _mm_prefetch(reinterpret_cast<const char*>(src + r * ld + k + 32), _MM_HINT_T0);
    }
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      __m128 r0 = _mm_loadu_ps(src + i * ld + k), r1 = _mm_loadu_ps(src + (i + 1) * ld + k);
      __m128 r2 = _mm_loadu_ps(src + (i + 2) * ld + k), r3 = _mm_loadu_ps(src + (i + 3) * ld + k);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(out + k * out_ld + i, r0);
      _mm_storeu_ps(out + (k + 1) * out_ld + i, r1);
      _mm_storeu_ps(out + (k + 2) * out_ld + i, r2);
      _mm_storeu_ps(out + (k + 3) * out_ld + i, r3);
    }
    for (; i < count; ++i) {
      for (std::int64_t j = 0; j < 4; ++j) out[(k + j) * out_ld + i] = src[i * ld + k + j];
    }
  }
#endif
  for (; k < depth; ++k) {
    for (int i = 0; i < count; ++i) out[k * out_ld + i] = src[i * ld + k];
  }
}

// Panel of nr columns [n0, n0 + nr) over depth [k0, k0 + kc): out[k·nr + j] = B(k0 + k, n0 + j), zero past N.
void pack_b_panel(const MatrixB& b, std::int64_t n_total, std::int64_t k0, std::int64_t kc, std::int64_t n0, int nr,
                  float* out) {
  const auto cols = static_cast<int>(std::min<std::int64_t>(nr, n_total - n0));
  if (cols < nr) std::memset(out, 0, static_cast<std::size_t>(kc * nr) * sizeof(float));
  switch (b.kind) {
    case MatrixB::Kind::Floats: {
      const auto* src = static_cast<const float*>(b.data) + k0 * b.stride + n0;
      for (std::int64_t k = 0; k < kc; ++k) {
        std::memcpy(out + k * nr, src + k * b.stride, static_cast<std::size_t>(cols) * sizeof(float));
      }
      return;
    }
    case MatrixB::Kind::FloatsTransposed: {
      transpose_rows(static_cast<const float*>(b.data) + n0 * b.stride + k0, b.stride, kc, cols, out, nr);
      return;
    }
    case MatrixB::Kind::WeightRows: {
      // The panel's rows decoded one after another, then transposed into it.
      thread_local std::vector<float> decoded;
      float* rows = thread_buffer(decoded, static_cast<std::size_t>(cols * kc));
      const RowDecoder decode = weight_kernels(b.format).decode;
      const auto* base = static_cast<const std::byte*>(b.data);
      for (int j = 0; j < cols; ++j) decode(base + (n0 + j) * b.stride, k0, kc, rows + j * kc);
      transpose_rows(rows, kc, kc, cols, out, nr);
      return;
    }
  }
}

// Micro-panels of rows [m0, m0 + rows) over depth [k0, k0 + kc): out[p·kc·mr + k·mr + i], zero past M.
void pack_a_block(const float* a, std::int64_t lda, std::int64_t m_end, std::int64_t m0, std::int64_t rows,
                  std::int64_t k0, std::int64_t kc, int mr, float* out) {
  for (std::int64_t p = 0; p * mr < rows; ++p) {
    float* panel = out + p * kc * mr;
    const std::int64_t r0 = m0 + p * mr;
    if (r0 + mr <= m_end) {
      transpose_rows(a + r0 * lda + k0, lda, kc, mr, panel, mr);
      continue;
    }
    for (int i = 0; i < mr; ++i) {
      const std::int64_t r = r0 + i;
      if (r >= m_end) {
        for (std::int64_t k = 0; k < kc; ++k) panel[k * mr + i] = 0.0f;
        continue;
      }
      const float* src = a + r * lda + k0;
      for (std::int64_t k = 0; k < kc; ++k) panel[k * mr + i] = src[k];
    }
  }
}

// How a product is cut into tasks: M in chunks of micro-panels, N in chunks of panels.
struct Split {
  std::int64_t m_chunk_rows;
  std::int64_t m_chunks;
  std::int64_t n_chunk_panels;
  std::int64_t n_chunks;
};

Split split_work(std::int64_t m, std::int64_t panels, int mr, int threads) {
  const std::int64_t micro_panels = ceil_div(m, mr);
  const std::int64_t target = threads <= 1 ? 1 : 3 * static_cast<std::int64_t>(threads);
  std::int64_t m_chunks = ceil_div(micro_panels, block_panels(mr));
  const std::int64_t n_chunks = std::clamp<std::int64_t>(ceil_div(target, m_chunks), 1, panels);
  if (m_chunks * n_chunks < target) m_chunks = std::min(micro_panels, ceil_div(target, n_chunks));
  // Equal tasks in whole rounds: with 27 tasks on 8 threads the last round would leave 5 threads idle.
  const std::int64_t step = threads / std::gcd(static_cast<std::int64_t>(threads), n_chunks);
  const std::int64_t rounded = std::max<std::int64_t>(step, (m_chunks + step / 2) / step * step);
  if (threads > 1 && rounded <= micro_panels) m_chunks = rounded;
  const std::int64_t m_chunk_rows = ceil_div(micro_panels, m_chunks) * mr;
  const std::int64_t n_chunk_panels = ceil_div(panels, n_chunks);
  return {m_chunk_rows, ceil_div(m, m_chunk_rows), n_chunk_panels, ceil_div(panels, n_chunk_panels)};
}

}  // namespace

void PackedB::pack(const MatrixB& b, std::int64_t k, std::int64_t n, const KernelSet& kernels, TaskRunner& runner) {
  k_ = k;
  n_ = n;
  nr_ = kernels.nr;
  panels_ = ceil_div(n, nr_);
  const std::int64_t blocks = k_blocks();
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(k, 1) * panels_ * nr_);
  if (data_.size() < size) data_.resize(size);
  const std::int64_t units = blocks * panels_;
  const std::int64_t per_task = std::max<std::int64_t>(1, units / (4 * std::max(1, runner.threads())));
  runner.run(static_cast<int>(ceil_div(units, per_task)), [&](int task) {
    const std::int64_t end = std::min(units, (task + 1) * per_task);
    for (std::int64_t u = task * per_task; u < end; ++u) {
      const std::int64_t block = u / panels_, p = u % panels_;
      pack_b_panel(b, n_, block * kKc, kc(block), p * nr_, nr_, panel(block, p));
    }
  });
}

void multiply_packed(const KernelSet& kernels, const float* a, std::int64_t lda, const PackedB& b, std::int64_t m_begin,
                     std::int64_t m_end, std::int64_t panel_begin, std::int64_t panel_end, float* c, std::int64_t ldc,
                     const Epilogue& epilogue) {
  const int mr = kernels.mr, nr = kernels.nr;
  const std::int64_t block_rows = block_panels(mr) * mr;
  // Packing A pays off when each micro-panel meets many B panels; else the kernel reads A in place.
  const bool pack_a = kernels.kernel_direct == nullptr || panel_end - panel_begin >= kPackAMinPanels;
  thread_local std::vector<float> a_buffer;
  float* ap = pack_a ? thread_buffer(a_buffer, static_cast<std::size_t>(block_rows * PackedB::kKc)) : nullptr;
  const std::int64_t blocks = b.k_blocks();
  const bool b_panel_stays = PackedB::kKc * nr <= kLevel1PanelFloats;
  for (std::int64_t m0 = m_begin; m0 < m_end; m0 += block_rows) {
    const std::int64_t rows = std::min(block_rows, m_end - m0);
    for (std::int64_t block = 0; block < blocks; ++block) {
      const std::int64_t k0 = block * PackedB::kKc, kc = b.kc(block);
      if (pack_a) pack_a_block(a, lda, m_end, m0, rows, k0, kc, mr, ap);
      TileStore store{epilogue.alpha, block == 0, epilogue.beta, block == blocks - 1, nullptr, epilogue.gelu};
      // Tile of micro-panel i of A and panel p of B.
      auto tile = [&](std::int64_t i, std::int64_t p) {
        const std::int64_t r0 = m0 + i * mr, n0 = p * nr;
        const auto m = static_cast<int>(std::min<std::int64_t>(mr, m_end - r0));
        const auto n = static_cast<int>(std::min<std::int64_t>(nr, b.n() - n0));
        store.bias = epilogue.bias != nullptr ? epilogue.bias + n0 : nullptr;
        const float* bp = b.panel(block, p);
        float* out = c + r0 * ldc + n0;
        if (pack_a) {
          kernels.kernel(kc, ap + i * kc * mr, bp, out, ldc, m, n, store);
        } else {
          kernels.kernel_direct(kc, a + r0 * lda + k0, lda, bp, out, ldc, m, n, store);
        }
      };
      const std::int64_t micro_panels = ceil_div(rows, mr);
      if (b_panel_stays) {
        for (std::int64_t p = panel_begin; p < panel_end; ++p)
          for (std::int64_t i = 0; i < micro_panels; ++i) tile(i, p);
      } else {
        const std::int64_t group = std::max<std::int64_t>(1, kLevel2PanelFloats / std::max<std::int64_t>(1, kc * nr));
        for (std::int64_t g = panel_begin; g < panel_end; g += group) {
          const std::int64_t g_end = std::min(panel_end, g + group);
          for (std::int64_t i = 0; i < micro_panels; ++i)
            for (std::int64_t p = g; p < g_end; ++p) tile(i, p);
        }
      }
    }
  }
}

void sgemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const MatrixB& b, float* c,
           std::int64_t ldc, const Epilogue& epilogue, TaskRunner& runner, PackedB& packed, const KernelSet& kernels) {
  if (m <= 0 || n <= 0) return;
  // B is packed and used one slab of columns at a time, so the panels stay in the last-level cache and a
  // wide B (the vocabulary) never needs a full f32 copy.
  const std::int64_t slab_cols =
      std::max<std::int64_t>(1, kSlabFloats / (std::max<std::int64_t>(k, 1) * kernels.nr)) * kernels.nr;
  for (std::int64_t n0 = 0; n0 < n; n0 += slab_cols) {
    const std::int64_t cols = std::min(slab_cols, n - n0);
    packed.pack(b.columns_from(n0), k, cols, kernels, runner);
    Epilogue slab = epilogue;
    if (slab.bias != nullptr) slab.bias += n0;
    const Split s = split_work(m, packed.panels(), kernels.mr, runner.threads());
    runner.run(static_cast<int>(s.m_chunks * s.n_chunks), [&](int task) {
      const std::int64_t mi = task / s.n_chunks, ni = task % s.n_chunks;
      const std::int64_t m0 = mi * s.m_chunk_rows, p0 = ni * s.n_chunk_panels;
      multiply_packed(kernels, a, lda, packed, m0, std::min(m, m0 + s.m_chunk_rows), p0,
                      std::min(packed.panels(), p0 + s.n_chunk_panels), c + n0, ldc, slab);
    });
  }
}

void sgemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const MatrixB& b, float* c,
           std::int64_t ldc, const Epilogue& epilogue, TaskRunner& runner, const KernelSet& kernels) {
  thread_local PackedB packed;
  sgemm(m, n, k, a, lda, b, c, ldc, epilogue, runner, packed, kernels);
}

}  // namespace corva::asr::gemm
