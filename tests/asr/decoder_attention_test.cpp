// One query row against binary16 keys and values: the chunked, threaded path and the serial one agree
// with softmax(q·Kᵀ/√dh)·V in double precision.
#include "asr/decoder_attention.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "asr/fp16.hpp"

namespace corva::asr {
namespace {

struct Memory {
  std::vector<std::uint16_t> k, v;
  std::vector<float> q;
};

Memory random_memory(int n_rows, int ld, int d, float key_scale, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  Memory m;
  const auto cells = static_cast<std::size_t>(n_rows) * static_cast<std::size_t>(ld);
  for (std::size_t i = 0; i < cells; ++i) {
    m.k.push_back(fp32_to_fp16(key_scale * dist(rng)));
    m.v.push_back(fp32_to_fp16(dist(rng)));
  }
  for (int i = 0; i < d; ++i) m.q.push_back(dist(rng));
  return m;
}

std::vector<double> reference(const Memory& m, int n_rows, int ld, int n_head, int dh) {
  std::vector<double> out(static_cast<std::size_t>(n_head * dh), 0.0);
  for (int h = 0; h < n_head; ++h) {
    std::vector<double> s(static_cast<std::size_t>(n_rows));
    double max = -INFINITY;
    for (int j = 0; j < n_rows; ++j) {
      double dot = 0.0;
      for (int c = 0; c < dh; ++c) {
        dot += static_cast<double>(m.q[static_cast<std::size_t>(h * dh + c)]) *
               fp16_to_fp32(m.k[static_cast<std::size_t>(j * ld + h * dh + c)]);
      }
      s[static_cast<std::size_t>(j)] = dot / std::sqrt(static_cast<double>(dh));
      max = std::max(max, s[static_cast<std::size_t>(j)]);
    }
    double total = 0.0;
    for (double& x : s) total += (x = std::exp(x - max));
    for (int j = 0; j < n_rows; ++j) {
      for (int c = 0; c < dh; ++c) {
        out[static_cast<std::size_t>(h * dh + c)] +=
            s[static_cast<std::size_t>(j)] / total * fp16_to_fp32(m.v[static_cast<std::size_t>(j * ld + h * dh + c)]);
      }
    }
  }
  return out;
}

struct Case {
  const char* name;
  int n_rows, n_head, dh, extra_columns, threads;
  float key_scale;  // 0 for the default; large keys make one chunk's maximum dominate the others
};

TEST(DecoderAttention, MatchesDoublePrecisionSoftmax) {
  const Case cases[] = {
      {"one key", 1, 6, 64, 0, 4, 0.0f},
      {"short self-attention", 5, 12, 64, 0, 4, 0.0f},
      {"cross memory, one thread", 1500, 6, 64, 0, 1, 0.0f},
      {"cross memory, chunked", 1500, 6, 64, 0, 4, 0.0f},
      {"chunked, peaked scores", 1500, 4, 64, 0, 8, 40.0f},
      {"odd sizes, padded rows", 777, 3, 40, 8, 3, 0.0f},
      {"more chunks wanted than rows allow", 300, 2, 64, 0, 8, 0.0f},
  };
  for (const Case& c : cases) {
    const int d = c.n_head * c.dh, ld = d + c.extra_columns;
    const Memory m = random_memory(c.n_rows, ld, d, c.key_scale == 0.0f ? 4.0f : c.key_scale, 7);
    ThreadPool pool(c.threads);
    AttendScratch scratch;
    std::vector<float> out(static_cast<std::size_t>(d) + 1, 9.0f);
    attend_row(m.q.data(), HalfMemory{m.k.data(), m.v.data(), c.n_rows, ld}, c.n_head, c.dh, out.data(), scratch,
               pool);
    const auto want = reference(m, c.n_rows, ld, c.n_head, c.dh);
    for (int i = 0; i < d; ++i) {
      ASSERT_NEAR(out[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 2e-5) << c.name << " " << i;
    }
    EXPECT_EQ(out[static_cast<std::size_t>(d)], 9.0f) << c.name << ": wrote past the heads";
  }
}

// The same memory through one thread and through eight gives the same row up to rounding, also when
// a scratch used for a longer memory is reused.
TEST(DecoderAttention, ThreadCountAndScratchReuseDoNotChangeTheResult) {
  const int n_head = 12, dh = 64, d = n_head * dh;
  const Memory long_memory = random_memory(1500, d, d, 4.0f, 1);
  const Memory short_memory = random_memory(3, d, d, 4.0f, 2);
  ThreadPool one(1), eight(8);
  AttendScratch scratch;
  std::vector<float> a(d), b(d), c(d);
  attend_row(long_memory.q.data(), HalfMemory{long_memory.k.data(), long_memory.v.data(), 1500, d}, n_head, dh,
             a.data(), scratch, one);
  attend_row(long_memory.q.data(), HalfMemory{long_memory.k.data(), long_memory.v.data(), 1500, d}, n_head, dh,
             b.data(), scratch, eight);
  for (int i = 0; i < d; ++i) ASSERT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 1e-6) << i;
  attend_row(short_memory.q.data(), HalfMemory{short_memory.k.data(), short_memory.v.data(), 3, d}, n_head, dh,
             c.data(), scratch, eight);
  const auto want = reference(short_memory, 3, d, n_head, dh);
  for (int i = 0; i < d; ++i) ASSERT_NEAR(c[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 2e-5) << i;
}

}  // namespace
}  // namespace corva::asr
