// Every micro-kernel path against a naive double-precision product on odd shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "asr/kernels/gemm/gemm.hpp"
#include "asr/gemm_test_support.hpp"

namespace corva::asr::gemm {
namespace {

using testing::available_kernel_sets;
using testing::random_floats;
using testing::reference_gemm;
using testing::SpawningRunner;

// Float accumulation over K terms stays well inside this fraction of Σ|a·b|; a wrong element is off by O(1).
constexpr double kRelTolerance = 1e-5;

struct Shape {
  std::int64_t m, n, k;
};

// Shapes off every tile size: single rows and columns, K across block boundaries, tails of 1; the deep one
// is packed in several column slabs; the tall one spans several packed A blocks with a short last one.
const Shape kShapes[] = {{1, 1, 1},     {1, 37, 5},   {13, 17, 300},  {15, 33, 257}, {29, 65, 513},
                         {100, 70, 64}, {3, 600, 40}, {169, 31, 256}, {2, 2, 0},     {2, 600, 8192},
                         {409, 45, 300}};

// One set of product options: transposed picks how B is stored and hence its MatrixB factory,
// alpha through gelu fill the Epilogue, and threads sizes the SpawningRunner.
struct Case {
  bool transposed;
  float alpha, beta;
  bool bias, gelu;
  int threads;
};

// Beta takes 0 (C is overwritten), 1 (C is added) and a negative fraction, so a kernel that merely
// adds C or ignores beta fails. Both B layouts run on one thread and on several.
const Case kCases[] = {
    {false, 1.0f, 0.0f, false, false, 1}, {true, 1.0f, 0.0f, false, false, 3}, {false, 0.5f, 1.0f, true, false, 2},
    {true, 1.0f, -0.5f, true, true, 4},   {true, 2.0f, 0.0f, true, true, 1},
};

class GemmKernels : public ::testing::TestWithParam<const KernelSet*> {};

// Runs the full cross of kShapes and kCases for one kernel set. The shape with k = 0 leaves an
// empty sum, so the expected result there is beta·C plus bias, then GELU if asked.
TEST_P(GemmKernels, MatchesReferenceOnOddShapes) {
  const KernelSet& ks = *GetParam();
  std::uint32_t seed = 1;
  for (const Shape& s : kShapes) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(::testing::Message() << ks.name << " m=" << s.m << " n=" << s.n << " k=" << s.k
                                        << " transposed=" << c.transposed << " beta=" << c.beta << " gelu=" << c.gelu
                                        << " threads=" << c.threads);
      // The seed advances for every buffer, so A, B, bias and C get different data while a failing
      // case reproduces exactly on the next run.
      const auto a = random_floats(static_cast<std::size_t>(s.m * s.k), ++seed);
      // Padded strides catch kernels that assume contiguous rows.
      const std::int64_t ldb = (c.transposed ? s.k : s.n) + 3, ldc = s.n + 5;
      // B holds k rows of n when plain and n rows of k when transposed. For m=13, n=17, k=300 that
      // is 300 rows at stride 20, or 17 rows at stride 303.
      const auto b = random_floats(static_cast<std::size_t>((c.transposed ? s.n : s.k) * ldb), ++seed);
      const auto bias = random_floats(static_cast<std::size_t>(s.n), ++seed);
      auto cmat = random_floats(static_cast<std::size_t>(s.m * ldc), ++seed);
      const std::vector<float> before = cmat;

      std::vector<double> ref(static_cast<std::size_t>(s.m * s.n)), mag(ref.size());
      // The reference is dense, with stride n, while C has stride ldc. Copying the old C values in
      // first gives reference_gemm its beta·C term.
      for (std::int64_t i = 0; i < s.m; ++i) {
        for (std::int64_t j = 0; j < s.n; ++j) ref[static_cast<std::size_t>(i * s.n + j)] = before[i * ldc + j];
      }
      // Hides the storage order, so the reference asks for logical element (p, j) of B in both
      // layouts.
      auto element = [&](std::int64_t p, std::int64_t j) -> double {
        return c.transposed ? b[static_cast<std::size_t>(j * ldb + p)] : b[static_cast<std::size_t>(p * ldb + j)];
      };
      reference_gemm(s.m, s.n, s.k, a, element, c.alpha, c.beta, c.bias ? bias.data() : nullptr, c.gelu, ref, mag);

      const MatrixB mb = c.transposed ? MatrixB::transposed(b.data(), ldb) : MatrixB::floats(b.data(), ldb);
      SpawningRunner runner(c.threads);
      sgemm(s.m, s.n, s.k, a.data(), s.k, mb, cmat.data(), ldc,
            Epilogue{c.alpha, c.beta, c.bias ? bias.data() : nullptr, c.gelu}, runner, ks);

      for (std::int64_t i = 0; i < s.m; ++i) {
        for (std::int64_t j = 0; j < ldc; ++j) {
          const auto got = cmat[static_cast<std::size_t>(i * ldc + j)];
          // The five padding columns after N must keep their exact old values, since a kernel
          // storing a full-width vector on a tail would spill into them.
          if (j >= s.n) {
            ASSERT_EQ(got, before[static_cast<std::size_t>(i * ldc + j)]) << "wrote past N at " << i << "," << j;
            continue;
          }
          const auto idx = static_cast<std::size_t>(i * s.n + j);
          // The bound scales with the sum of absolute products rather than with the result,
          // because terms of opposite sign can cancel to nearly zero and leave rounding error that
          // is large relative to the result.
          ASSERT_NEAR(got, ref[idx], kRelTolerance * mag[idx] + 1e-6) << "at " << i << "," << j;
        }
      }
    }
  }
}

// C starts as NaN, and NaN times zero is still NaN. A kernel that multiplies C by a zero beta
// instead of skipping the load therefore leaves NaN in its output.
TEST_P(GemmKernels, BetaZeroNeverReadsC) {
  const KernelSet& ks = *GetParam();
  const std::int64_t m = 20, n = 40, k = 9;
  const auto a = random_floats(static_cast<std::size_t>(m * k), 7);
  const auto b = random_floats(static_cast<std::size_t>(k * n), 8);
  std::vector<float> c(static_cast<std::size_t>(m * n), std::numeric_limits<float>::quiet_NaN());
  SerialRunner runner;
  sgemm(m, n, k, a.data(), k, MatrixB::floats(b.data(), n), c.data(), n, Epilogue{}, runner, ks);
  for (float v : c) ASSERT_FALSE(std::isnan(v));
}

TEST_P(GemmKernels, GeluMatchesScalarForm) {
  const KernelSet& ks = *GetParam();
  std::vector<float> x;
  // 0.01f has no exact binary form, so the running sum drifts and need not land on zero; that is
  // why zero is appended separately.
  for (float v = -14.0f; v <= 14.0f; v += 0.01f) x.push_back(v);
  x.push_back(0.0f);
  // The kernel works in place, so x keeps the inputs for the scalar comparison.
  std::vector<float> y = x;
  ks.gelu(y.data(), static_cast<std::int64_t>(y.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float want = gelu_scalar(x[i]);
    // The relative part governs large outputs: near x = 14 it allows about 2.8e-5. For very
    // negative x the output goes to zero and the absolute 2e-7 takes over.
    ASSERT_NEAR(y[i], want, 2e-6f * std::fabs(want) + 2e-7f) << "x=" << x[i];
  }
}

// The list is built from what the processor supports, so an unsupported set yields no test
// instance rather than a skipped or failing one.
INSTANTIATE_TEST_SUITE_P(AllPaths, GemmKernels, ::testing::ValuesIn(available_kernel_sets()),
                         [](const ::testing::TestParamInfo<const KernelSet*>& info) {
                           return std::string(info.param->name);
                         });

// Compares addresses, not contents, so best_kernel_set must return the very object the accessors
// hand out. The null checks fall back from AVX-512 to AVX2 to portable.
TEST(GemmDispatch, BestSetIsTheWidestSupported) {
  const KernelSet* expected = avx512_kernel_set();
  if (expected == nullptr) expected = avx2_kernel_set();
  if (expected == nullptr) expected = &portable_kernel_set();
  EXPECT_EQ(&best_kernel_set(), expected);
}

}  // namespace
}  // namespace corva::asr::gemm
