#pragma once
// The engine's kernels, one set per instruction family, chosen once at run time from the
// processor's features: the register-tile kernels of the packed product and the row kernels of
// attention and softmax. The kernels on stored weight rows are listed in the weight-type table.
//
// A tile kernel multiplies an A micro-panel (kc × mr floats, a[k·mr + i]) by a B micro-panel
// (kc × nr floats, b[k·nr + j]) and stores the m × n corner of the tile into C through `TileStore`.

#include <cstddef>
#include <cstdint>

#include "asr/kernels/cpu_features.hpp"
#include "asr/kernels/int_products.hpp"

namespace corva::asr {

struct TileStore {
  float alpha = 1.0f;
  // First pass over K: C = alpha·AB + beta·C (C is not read when beta is 0). Later passes: C += alpha·AB.
  bool first = true;
  float beta = 0.0f;
  // Last pass over K: C += bias[j], then C = GELU(C) when `gelu` is set. `bias` may be null.
  bool last = true;
  const float* bias = nullptr;
  bool gelu = false;
};

using MicroKernel = void (*)(std::int64_t kc, const float* a, const float* b, float* c, std::int64_t ldc, int m, int n,
                             const TileStore& store);
// The same with A read in place: element (i, k) at a[i·lda + k].
using DirectKernel = void (*)(std::int64_t kc, const float* a, std::int64_t lda, const float* b, float* c,
                              std::int64_t ldc, int m, int n, const TileStore& store);
// In-place tanh-form GELU of n floats.
using GeluRow = void (*)(float* x, std::int64_t n);

// In-place softmax of n floats: the maximum subtracted, then e^x normalised to sum 1.
using SoftmaxRow = void (*)(float* x, std::int64_t n);

// out[c] = Σ_j w[j]·rows[j·ld + c] for c < width: one attention row's weighted sum of values.
using WeightedRows = void (*)(const float* w, const float* rows, std::int64_t n_rows, std::int64_t ld,
                              std::int64_t width, float* out);

// The same kernels on rows stored as IEEE binary16, the form of the decoder's key and value caches.
// out[j] = scale·Σ_c q[c]·rows[j·ld + c] for c < width; returns the largest out[j] (−∞ for no rows).
using HalfDots = float (*)(const float* q, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                           std::int64_t width, float scale, float* out);
// out[c] = Σ_j w[j]·rows[j·ld + c] for c < width.
using WeightedHalfRows = void (*)(const float* w, const std::uint16_t* rows, std::int64_t n_rows, std::int64_t ld,
                                  std::int64_t width, float* out);
// half_dots for n_q query rows at once (row r at q + r·q_ld): its scores at out + r·out_ld and their largest
// at max_out[r·max_ld]. Each key row is loaded and widened once for all the queries, and every query's
// results are bit for bit those half_dots gives it alone.
using HalfDotsRows = void (*)(const float* q, std::int64_t q_ld, int n_q, const std::uint16_t* rows,
                              std::int64_t n_rows, std::int64_t ld, std::int64_t width, float scale, float* out,
                              std::int64_t out_ld, float* max_out, std::int64_t max_ld);
// weighted_half_rows for n_w weight rows at once (row r at w + r·w_ld, its sums at out + r·out_ld), each
// value row widened once for all of them and every result bit for bit that of the one-row kernel.
using WeightedHalfRowsMany = void (*)(const float* w, std::int64_t w_ld, int n_w, const std::uint16_t* rows,
                                      std::int64_t n_rows, std::int64_t ld, std::int64_t width, float* out,
                                      std::int64_t out_ld);
// x[i] = e^(x[i] − max) in place; returns Σ x[i].
using ExpRow = float (*)(float* x, std::int64_t n, float max);
// out[i] = x[i] rounded to the nearest binary16 (ties to even).
using ToHalf = void (*)(const float* x, std::uint16_t* out, std::int64_t n);

struct KernelSet {
  const char* name;
  Isa isa;  // the column of the weight-type table with this family's weight-row kernels
  int mr;
  int nr;
  MicroKernel kernel;
  DirectKernel kernel_direct;  // null where A is always packed
  GeluRow gelu;
  SoftmaxRow softmax;
  WeightedRows weighted_rows;
  HalfDots half_dots;
  WeightedHalfRows weighted_half_rows;
  ExpRow exp_row;
  ToHalf to_half;
  // Σ a[i]·b[i] over n floats.
  float (*dot_f32)(const float* a, const float* b, std::int64_t n);
  // Null where several query rows go through half_dots and weighted_half_rows in turn.
  HalfDotsRows half_dots_rows = nullptr;
  WeightedHalfRowsMany weighted_half_rows_many = nullptr;
  // Activation rows into 8-bit blocks for the integer products of the block weight types.
  QuantizeQ8 quantize_q8 = nullptr;
};

const KernelSet& portable_kernel_set();
// Null when the processor lacks the instructions.
const KernelSet* avx2_kernel_set();
const KernelSet* avx512_kernel_set();
// The widest set this processor runs.
const KernelSet& best_kernel_set();

// The float dot product of each family, filled into its set (dot_*.cpp).
void fill_portable_dots(KernelSet& set);
void fill_avx2_dots(KernelSet& set);
void fill_avx512_dots(KernelSet& set);

// 0.5·x·(1 + tanh(0.79788456·(x + 0.044715·x³))), the scalar reference of every GELU here.
float gelu_scalar(float x);

}  // namespace corva::asr
