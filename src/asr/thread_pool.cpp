#include "asr/thread_pool.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corva::asr {
namespace {
// Busy-wait rounds (a few microseconds) before sleeping: decoder loops follow each other closely.
constexpr int kSpinRounds = 2000;

void cpu_relax() {
#if defined(__x86_64__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}
}  // namespace

ThreadPool::ThreadPool(int n_threads) {
  const int workers = std::max(1, n_threads) - 1;
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { worker_loop(i + 1); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

// Claims and runs tasks of the loop of `generation` until none is left. The loop's fields come
// as copies taken with the lock held, so a late thread never mixes two loops.
void ThreadPool::work(std::uint32_t generation, int n_tasks, void* ctx, Call call, int thread) {
  const std::uint64_t tag = static_cast<std::uint64_t>(generation) << 32;
  std::uint64_t claim = claim_.load();
  for (;;) {
    if ((claim & ~0xffffffffull) != tag) return;
    const auto task = static_cast<int>(claim & 0xffffffffull);
    if (task >= n_tasks) return;
    if (!claim_.compare_exchange_weak(claim, claim + 1)) continue;
    call(ctx, task, thread);
    if (completed_.fetch_add(1) + 1 == n_tasks) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
    claim = claim_.load();
  }
}

void ThreadPool::run_erased(int n_tasks, void* ctx, Call call) {
  if (n_tasks <= 0) return;
  if (workers_.empty() || n_tasks == 1) {
    for (int t = 0; t < n_tasks; ++t) call(ctx, t, 0);
    return;
  }
  std::uint32_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    n_tasks_ = n_tasks;
    ctx_ = ctx;
    call_ = call;
    completed_.store(0);
    generation = static_cast<std::uint32_t>(generation_.load() + 1);
    claim_.store(static_cast<std::uint64_t>(generation) << 32);
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  work(generation, n_tasks, ctx, call, 0);
  // Done when every task has run; threads that have not woken yet simply miss this loop.
  for (int i = 0; i < kSpinRounds && completed_.load() != n_tasks; ++i) cpu_relax();
  if (completed_.load() != n_tasks) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return completed_.load() == n_tasks; });
  }
}

void ThreadPool::worker_loop(int thread) {
  std::uint64_t seen = 0;
  for (;;) {
    for (int i = 0; i < kSpinRounds && generation_.load() == seen; ++i) cpu_relax();
    int n_tasks = 0;
    void* ctx = nullptr;
    Call call = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load() != seen; });
      seen = generation_.load();
      if (stop_) return;
      n_tasks = n_tasks_;
      ctx = ctx_;
      call = call_;
    }
    work(static_cast<std::uint32_t>(seen), n_tasks, ctx, call, thread);
  }
}

}  // namespace corva::asr
