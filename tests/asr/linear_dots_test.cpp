#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "asr/kernels/ops.hpp"
#include "kernel_rows.hpp"

namespace corva::asr {
namespace {

using testing::exact_dot;
using testing::random_row;
using testing::random_vector;

// A few activation rows take the dot-product path: each row of y pairs with its own activation row (and its
// own block sums), the bias is added once, and `accumulate` adds to what y held. The same Scratch serves
// weights of several widths in turn.
TEST(LinearDots, FewRowsMatchExactProductsForEveryType) {
  std::mt19937 rng(13);
  ThreadPool pool(3);
  Scratch scratch;
  for (GgmlType type : testing::kAllTypes) {
    for (std::int64_t cols : {640, 64}) {
      const std::int64_t rows = 150, n = 3;  // more rows than the kernels take at once
      std::vector<testing::StoredRow> stored;
      std::vector<std::byte> data(1);  // rows start at an odd address
      for (std::int64_t r = 0; r < rows; ++r) {
        stored.push_back(random_row(type, cols, 0, rng));
        data.insert(data.end(), stored.back().buffer.begin(), stored.back().buffer.end());
      }
      const Weight w{type, rows, cols, data.data() + 1, row_bytes(type, cols)};
      const auto x = random_vector(n * cols, 1.5f, rng);
      const auto bias = random_vector(rows, 0.0f, rng);
      for (bool accumulate : {false, true}) {
        std::vector<float> y(static_cast<std::size_t>(n * rows), 0.25f);
        linear(w, x.data(), n, bias, y.data(), accumulate, scratch, pool);
        for (std::int64_t i = 0; i < n; ++i) {
          for (std::int64_t r = 0; r < rows; ++r) {
            const auto exact = exact_dot(stored[static_cast<std::size_t>(r)].values.data(), x.data() + i * cols, cols);
            const double expected = exact.value + bias[static_cast<std::size_t>(r)] + (accumulate ? 0.25 : 0.0);
            EXPECT_NEAR(y[static_cast<std::size_t>(i * rows + r)], expected, exact.tolerance + 1e-6)
                << type_info(type).name << " cols=" << cols << " row " << r << " of input " << i
                << (accumulate ? " accumulated" : "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace corva::asr
