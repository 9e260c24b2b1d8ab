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

void ThreadPool::work(int thread) {
  for (int t = next_task_.fetch_add(1); t < n_tasks_; t = next_task_.fetch_add(1)) call_(ctx_, t, thread);
}

void ThreadPool::run_erased(int n_tasks, void* ctx, Call call) {
  if (n_tasks <= 0) return;
  if (workers_.empty() || n_tasks == 1) {
    for (int t = 0; t < n_tasks; ++t) call(ctx, t, 0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    n_tasks_ = n_tasks;
    ctx_ = ctx;
    call_ = call;
    next_task_.store(0);
    pending_.store(static_cast<int>(workers_.size()));
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  work(0);
  for (int i = 0; i < kSpinRounds && pending_.load() != 0; ++i) cpu_relax();
  if (pending_.load() != 0) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_.load() == 0; });
  }
}

void ThreadPool::worker_loop(int thread) {
  std::uint64_t seen = 0;
  for (;;) {
    for (int i = 0; i < kSpinRounds && generation_.load() == seen; ++i) cpu_relax();
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load() != seen; });
      seen = generation_.load();
      if (stop_) return;
    }
    work(thread);
    if (pending_.fetch_sub(1) == 1) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

}  // namespace corva::asr
