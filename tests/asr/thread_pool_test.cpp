#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "asr/thread_pool.hpp"
#include "asr/whisper_state.hpp"

namespace corva::asr {
namespace {

// Many short loops back to back: every task runs exactly once per loop, also when some threads
// wake only after a loop has finished.
TEST(ThreadPool, EveryTaskRunsOncePerLoop) {
  ThreadPool pool(4);
  std::vector<int> counts(64);
  for (int loop = 0; loop < 2000; ++loop) {
    const int n = 1 + loop % 64;
    std::fill(counts.begin(), counts.end(), 0);
    pool.run(n, [&](int task) { ++counts[static_cast<std::size_t>(task)]; });
    for (int t = 0; t < 64; ++t) ASSERT_EQ(counts[static_cast<std::size_t>(t)], t < n ? 1 : 0) << loop;
  }
}

// Pauses between loops let the workers fall asleep, so loops also start with sleeping workers and
// the caller also waits asleep for a long task.
TEST(ThreadPool, LoopsAfterWorkersSleptStillRunEveryTask) {
  ThreadPool pool(4);
  for (int loop = 0; loop < 6; ++loop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::atomic<int>> counts(37);
    pool.run(37, [&](int task) {
      if (task == 0 && loop % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      counts[static_cast<std::size_t>(task)].fetch_add(1);
    });
    for (const auto& c : counts) ASSERT_EQ(c.load(), 1) << loop;
  }
}

TEST(ThreadPool, ThreadIndicesAndChunksCoverTheRange) {
  ThreadPool pool(3);
  std::atomic<int> bad{0};
  pool.run_on_threads(100, [&](int, int thread) {
    if (thread < 0 || thread >= pool.size()) ++bad;
  });
  EXPECT_EQ(bad.load(), 0);
  std::vector<int> hits(1000);
  pool.parallel_for(
      1000,
      [&](std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) ++hits[static_cast<std::size_t>(i)];
      },
      4, 10);
  for (int h : hits) EXPECT_EQ(h, 1);
  ThreadPool single(1);
  int sum = 0;
  single.run(10, [&](int t) { sum += t; });
  EXPECT_EQ(sum, 45);
}


// The warm-up runs its state at the lowest priority; a later state that takes over its workspace
// must not keep those threads, which can never get their priority back.
TEST(ThreadPool, AStatesPoolMadeAtAnotherPriorityIsMadeAnew) {
  if (current_thread_nice() >= 19) GTEST_SKIP() << "the tests already run at the lowest priority";
  WhisperState state;
  const ThreadPool* low = nullptr;
  std::thread([&] {
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19), 0);
    low = &state.pool(2);
    EXPECT_EQ(low->nice_value(), 19);
  }).join();
  const ThreadPool& normal = state.pool(2);
  EXPECT_EQ(normal.nice_value(), current_thread_nice());
  EXPECT_EQ(&state.pool(2), &normal);  // kept while the priority is the same
}

}  // namespace
}  // namespace corva::asr
