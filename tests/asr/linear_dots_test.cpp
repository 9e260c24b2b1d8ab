#include <gtest/gtest.h>

#include <cstring>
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
// weights of several widths in turn. Block types on their float path (int_products_test.cpp has the
// integer one).
TEST(LinearDots, FewRowsMatchExactProductsForEveryType) {
  std::mt19937 rng(13);
  ThreadPool pool(3);
  Scratch scratch;
  scratch.block_products = BlockProducts::Float;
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

// A weight of `rows` random stored rows of one type, kept with its bytes.
struct StoredWeight {
  std::vector<std::byte> data;
  Weight weight;
};

StoredWeight stored_weight(GgmlType type, std::int64_t rows, std::int64_t cols, std::mt19937& rng) {
  StoredWeight w{std::vector<std::byte>(1), {}};  // rows start at an odd address
  for (std::int64_t r = 0; r < rows; ++r) {
    const auto row = random_row(type, cols, 0, rng);
    w.data.insert(w.data.end(), row.buffer.begin(), row.buffer.end());
  }
  w.weight = Weight{type, rows, cols, w.data.data() + 1, row_bytes(type, cols)};
  return w;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Query, key and value in one loop: each output is bit for bit that of its own `linear`, whatever the
// part's rows (row groups straddle the parts), its bias (none for the key) or its type (block sums
// computed once for all), and nothing is written past it.
TEST(LinearTogether, EachPartEqualsItsOwnLinear) {
  struct Case {
    GgmlType types[3];
    std::int64_t n;
  };
  const Case cases[] = {
      {{GgmlType::F16, GgmlType::F16, GgmlType::F16}, 1},    {{GgmlType::Q5_1, GgmlType::Q5_1, GgmlType::Q5_1}, 1},
      {{GgmlType::Q5_1, GgmlType::Q5_1, GgmlType::Q5_1}, 5}, {{GgmlType::F16, GgmlType::Q4_1, GgmlType::Q8_0}, 3},
      {{GgmlType::F32, GgmlType::Q5_0, GgmlType::Q4_0}, 2},  {{GgmlType::Q8_0, GgmlType::F16, GgmlType::Q5_1}, 15}};
  const std::int64_t cols = 320, rows[3] = {150, 48, 77};
  std::mt19937 rng(29);
  ThreadPool pool(4);
  for (const Case& c : cases) {
    std::vector<StoredWeight> weights;
    for (int p = 0; p < 3; ++p) weights.push_back(stored_weight(c.types[p], rows[p], cols, rng));
    const std::vector<std::vector<float>> biases = {
        random_vector(rows[0], 0.0f, rng), {}, random_vector(rows[2], 0.0f, rng)};
    const auto x = random_vector(c.n * cols, 0.5f, rng);
    constexpr float kGuard = 7.0f;
    std::vector<std::vector<float>> together(3), alone(3);
    Scratch scratch;
    for (int p = 0; p < 3; ++p) {
      together[p].assign(static_cast<std::size_t>(c.n * rows[p] + 8), kGuard);
      alone[p].assign(together[p].size(), kGuard);
      linear(weights[p].weight, x.data(), c.n, biases[p], alone[p].data(), false, scratch, pool);
    }
    const LinearPart parts[] = {{&weights[0].weight, &biases[0], together[0].data()},
                                {&weights[1].weight, &biases[1], together[1].data()},
                                {&weights[2].weight, &biases[2], together[2].data()}};
    linear_together(parts, x.data(), c.n, scratch, pool);
    for (int p = 0; p < 3; ++p) {
      EXPECT_TRUE(same_bits(together[p], alone[p]))
          << "part " << p << " (" << type_info(c.types[p]).name << "), " << c.n << " rows";
    }
  }
}

// For a few rows GELU runs inside the products' chunks when the weight's rows hold whole blocks of it,
// and as its own pass otherwise: either way every value is that of the products followed by `gelu`.
TEST(LinearDots, GeluInTheProductsEqualsGeluAfterThem) {
  std::mt19937 rng(31);
  ThreadPool pool(3);
  Scratch scratch;
  for (GgmlType type : {GgmlType::F16, GgmlType::Q5_1}) {
    for (std::int64_t rows : {192, 150}) {
      for (std::int64_t n : {1, 3}) {
        const std::int64_t cols = 256;
        const StoredWeight w = stored_weight(type, rows, cols, rng);
        const auto x = random_vector(n * cols, 0.0f, rng);
        const auto bias = random_vector(rows, 0.0f, rng);
        std::vector<float> fused(static_cast<std::size_t>(n * rows)), separate(fused.size());
        linear(w.weight, x.data(), n, bias, fused.data(), false, scratch, pool, Activation::Gelu);
        linear(w.weight, x.data(), n, bias, separate.data(), false, scratch, pool);
        gelu(separate.data(), n * rows, pool);
        EXPECT_TRUE(same_bits(fused, separate)) << type_info(type).name << " rows=" << rows << " n=" << n;
      }
    }
  }
}

}  // namespace
}  // namespace corva::asr
