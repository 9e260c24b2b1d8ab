// One query row against binary16 keys and values: the chunked, threaded path and the serial one agree
// with softmax(q·Kᵀ/√dh)·V in double precision.
#include "asr/decode/decoder_attention.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "asr/kernels/fp16.hpp"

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

// Where head h of row j lies: row-major with stride ld, or head-major (ld 0).
std::size_t cell(int h, int j, int c, int ld, int n_rows, int dh) {
  const std::int64_t at = ld == 0 ? head_major_offset(h, j, n_rows, dh) : static_cast<std::int64_t>(j) * ld + h * dh;
  return static_cast<std::size_t>(at + c);
}

HalfMemory view(const Memory& m, int n_rows, int ld, int dh) {
  if (ld == 0) return HalfMemory{m.k.data(), m.v.data(), n_rows, dh, static_cast<std::int64_t>(n_rows) * dh};
  return HalfMemory{m.k.data(), m.v.data(), n_rows, ld, dh};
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
               fp16_to_fp32(m.k[cell(h, j, c, ld, n_rows, dh)]);
      }
      s[static_cast<std::size_t>(j)] = dot / std::sqrt(static_cast<double>(dh));
      max = std::max(max, s[static_cast<std::size_t>(j)]);
    }
    double total = 0.0;
    for (double& x : s) total += (x = std::exp(x - max));
    for (int j = 0; j < n_rows; ++j) {
      for (int c = 0; c < dh; ++c) {
        out[static_cast<std::size_t>(h * dh + c)] +=
            s[static_cast<std::size_t>(j)] / total * fp16_to_fp32(m.v[cell(h, j, c, ld, n_rows, dh)]);
      }
    }
  }
  return out;
}

struct Case {
  const char* name;
  int n_rows, n_head, dh;
  int extra_columns;  // -1: head-major, as the caches keep it; otherwise row-major rows this much wider than the heads
  int threads;
  float key_scale;  // 0 for the default; large keys make one chunk's maximum dominate the others
};

TEST(DecoderAttention, MatchesDoublePrecisionSoftmax) {
  const Case cases[] = {
      {"one key", 1, 6, 64, -1, 4, 0.0f},
      {"short self-attention", 5, 12, 64, -1, 4, 0.0f},
      {"cross memory, one thread", 1500, 6, 64, -1, 1, 0.0f},
      {"cross memory, chunked", 1500, 6, 64, -1, 4, 0.0f},
      {"chunked, peaked scores", 1500, 4, 64, -1, 8, 40.0f},
      {"row-major, chunked", 1500, 6, 64, 0, 4, 0.0f},
      {"odd sizes, padded row-major rows", 777, 3, 40, 8, 3, 0.0f},
      {"more chunks wanted than rows allow", 300, 2, 64, -1, 8, 0.0f},
  };
  for (const Case& c : cases) {
    const int d = c.n_head * c.dh, ld = c.extra_columns < 0 ? 0 : d + c.extra_columns;
    const Memory m = random_memory(c.n_rows, std::max(ld, d), d, c.key_scale == 0.0f ? 4.0f : c.key_scale, 7);
    ThreadPool pool(c.threads);
    AttendScratch scratch;
    std::vector<float> out(static_cast<std::size_t>(d) + 1, 9.0f);
    attend_row(m.q.data(), view(m, c.n_rows, ld, c.dh), c.n_head, c.dh, out.data(), scratch, pool);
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
  attend_row(long_memory.q.data(), view(long_memory, 1500, 0, dh), n_head, dh, a.data(), scratch, one);
  attend_row(long_memory.q.data(), view(long_memory, 1500, 0, dh), n_head, dh, b.data(), scratch, eight);
  for (int i = 0; i < d; ++i) ASSERT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 1e-6) << i;
  attend_row(short_memory.q.data(), view(short_memory, 3, 0, dh), n_head, dh, c.data(), scratch, eight);
  const auto want = reference(short_memory, 3, 0, n_head, dh);
  for (int i = 0; i < d; ++i) ASSERT_NEAR(c[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 2e-5) << i;
}

// One head on the calling thread (the decoder's self-attention, a task per row and head) equals that head
// of attend_row taking the memory in one piece, bit for bit; an empty memory gives zeros.
TEST(DecoderAttention, OneHeadEqualsTheHeadOfTheWholeRow) {
  const int n_head = 6, dh = 64, d = n_head * dh;
  for (const int n_rows : {1, 5, 300}) {
    const Memory m = random_memory(n_rows, d, d, 4.0f, 5);
    ThreadPool one(1);
    AttendScratch scratch;
    std::vector<float> row(d), head(dh), scores(static_cast<std::size_t>(n_rows));
    attend_row(m.q.data(), view(m, n_rows, 0, dh), n_head, dh, row.data(), scratch, one);
    for (int h = 0; h < n_head; ++h) {
      attend_head(m.q.data() + h * dh, view(m, n_rows, 0, dh), h, dh, head.data(), scores.data());
      EXPECT_TRUE(std::equal(head.begin(), head.end(), row.begin() + h * dh)) << n_rows << " keys, head " << h;
    }
  }
  std::vector<float> head(dh, 9.0f);
  attend_head(nullptr, HalfMemory{}, 0, dh, head.data(), nullptr);
  EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](float v) { return v == 0.0f; }));
}

// Rows stored at an offset into a larger head-major memory land where attention reads them; other
// rows are left as they were. Both the serial and the threaded paths.
TEST(DecoderAttention, StoreHeadMajorPlacesEveryHeadOfEveryRow) {
  const int n_head = 6, dh = 64, d = n_head * dh, capacity = 448;
  ThreadPool pool(4);
  for (const int n : {1, 3, 200}) {
    std::vector<float> rows(static_cast<std::size_t>(n) * d);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<float>(i % 1000) * 0.01f - 5.0f;
    std::vector<std::uint16_t> memory(static_cast<std::size_t>(capacity) * d, 0x7777);
    const int first = 17;
    store_head_major(rows.data(), n, n_head, dh, capacity, first, memory.data(), pool);
    for (int h = 0; h < n_head; ++h) {
      for (int j = 0; j < capacity; ++j) {
        for (int c = 0; c < dh; c += 7) {
          const auto at = static_cast<std::size_t>(head_major_offset(h, j, capacity, dh) + c);
          const bool written = j >= first && j < first + n;
          const std::uint16_t want =
              written ? fp32_to_fp16(rows[static_cast<std::size_t>((j - first) * d + h * dh + c)]) : 0x7777;
          ASSERT_EQ(memory[at], want) << "n=" << n << " head " << h << " row " << j << " column " << c;
        }
      }
    }
  }
}

// Several query rows against one memory (the decoders of a batch on the cross memory): each row equals
// the row attended alone, bit for bit, on the chunked threaded path and the serial one.
TEST(DecoderAttention, RowsTogetherEqualEachRowAlone) {
  const int n_head = 6, dh = 64, d = n_head * dh;
  for (auto [n_rows, n_queries] : {std::pair{1500, 3}, {20, 3}, {1500, 5}, {130, 7}}) {
    const Memory m = random_memory(n_rows, d, d, 4.0f, 3);
    std::vector<float> queries;
    for (int r = 0; r < n_queries; ++r) {
      for (int i = 0; i < d; ++i) queries.push_back(m.q[static_cast<std::size_t>(i)] * static_cast<float>(r + 1));
    }
    ThreadPool pool(4);
    AttendScratch scratch;
    std::vector<float> together(static_cast<std::size_t>(n_queries * d)), alone(static_cast<std::size_t>(d));
    attend_rows(queries.data(), n_queries, view(m, n_rows, 0, dh), n_head, dh, together.data(), scratch, pool);
    for (int r = 0; r < n_queries; ++r) {
      attend_row(queries.data() + r * d, view(m, n_rows, 0, dh), n_head, dh, alone.data(), scratch, pool);
      EXPECT_TRUE(std::equal(alone.begin(), alone.end(), together.begin() + r * d))
          << n_rows << " keys, row " << r << " of " << n_queries;
    }
  }
}

}  // namespace
}  // namespace corva::asr
