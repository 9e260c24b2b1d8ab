#pragma once
// Packed single-precision matrix product: C[M×N] = alpha·A[M×K]·B[K×N] + beta·C, then + bias[n], then GELU.
// A is row-major floats. B is row-major floats, transposed floats (weights as [N][K] rows) or stored weight
// rows of any GgmlType, decoded while packing. Work is split over a TaskRunner's threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asr/kernels/kernel_set.hpp"
#include "asr/kernels/gemm/task_runner.hpp"
#include "asr/model/weight_type.hpp"

namespace corva::asr::gemm {

struct MatrixB {
  enum class Kind { Floats, FloatsTransposed, WeightRows };
  Kind kind = Kind::Floats;
  const void* data = nullptr;
  std::int64_t stride = 0;  // floats between rows for float kinds, bytes between rows for weight rows
  GgmlType format = GgmlType::F32;

  // Element (k, n) at data[k·ld + n].
  static MatrixB floats(const float* data, std::int64_t ld) { return {Kind::Floats, data, ld, GgmlType::F32}; }
  // Element (k, n) at data[n·ld + k].
  static MatrixB transposed(const float* data, std::int64_t ld) {
    return {Kind::FloatsTransposed, data, ld, GgmlType::F32};
  }
  // N stored rows of K elements each, `row_bytes` apart: element (k, n) is element k of row n.
  static MatrixB weight_rows(GgmlType format, const std::byte* data, std::size_t row_bytes) {
    return {Kind::WeightRows, data, static_cast<std::int64_t>(row_bytes), format};
  }

  // The columns from n0 on.
  MatrixB columns_from(std::int64_t n0) const {
    MatrixB b = *this;
    const auto* bytes = static_cast<const std::byte*>(data);
    switch (kind) {
      case Kind::Floats: b.data = static_cast<const float*>(data) + n0; break;
      case Kind::FloatsTransposed: b.data = static_cast<const float*>(data) + n0 * stride; break;
      case Kind::WeightRows: b.data = bytes + n0 * stride; break;
    }
    return b;
  }
};

struct Epilogue {
  float alpha = 1.0f;
  float beta = 0.0f;            // C is not read when 0
  const float* bias = nullptr;  // N values added to every row, or null
  bool gelu = false;
};

// B in the kernels' panel layout, kept for reuse (several products with one B, or buffers reused across calls).
class PackedB {
 public:
  // Packs K × N of `b` across the runner's threads; the buffer only grows.
  void pack(const MatrixB& b, std::int64_t k, std::int64_t n, const KernelSet& kernels, TaskRunner& runner);

  std::int64_t k() const { return k_; }
  std::int64_t n() const { return n_; }
  int nr() const { return nr_; }
  std::int64_t panels() const { return panels_; }
  std::int64_t k_blocks() const { return k_ == 0 ? 1 : (k_ + kKc - 1) / kKc; }
  std::int64_t kc(std::int64_t block) const { return k_ == 0 ? 0 : std::min(kKc, k_ - block * kKc); }
  // Panel `panel` of K block `block`: kc(block) × nr floats.
  const float* panel(std::int64_t block, std::int64_t panel) const {
    return data_.data() + block * kKc * panels_ * nr_ + panel * kc(block) * nr_;
  }
  float* panel(std::int64_t block, std::int64_t panel) {
    return data_.data() + block * kKc * panels_ * nr_ + panel * kc(block) * nr_;
  }

  // Depth of one K block.
  static constexpr std::int64_t kKc = 256;

 private:
  std::vector<float> data_;
  std::int64_t k_ = 0, n_ = 0, panels_ = 0;
  int nr_ = 0;
};

// Rows [m_begin, m_end) of C, columns of panels [panel_begin, panel_end), on the calling thread.
void multiply_packed(const KernelSet& kernels, const float* a, std::int64_t lda, const PackedB& b, std::int64_t m_begin,
                     std::int64_t m_end, std::int64_t panel_begin, std::int64_t panel_end, float* c, std::int64_t ldc,
                     const Epilogue& epilogue);

// The whole product across the runner's threads; `packed` holds B's panels afterwards.
void sgemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const MatrixB& b, float* c,
           std::int64_t ldc, const Epilogue& epilogue, TaskRunner& runner, PackedB& packed,
           const KernelSet& kernels = best_kernel_set());

// Same, with B packed into a buffer of the calling thread.
void sgemm(std::int64_t m, std::int64_t n, std::int64_t k, const float* a, std::int64_t lda, const MatrixB& b, float* c,
           std::int64_t ldc, const Epilogue& epilogue, TaskRunner& runner,
           const KernelSet& kernels = best_kernel_set());

}  // namespace corva::asr::gemm
