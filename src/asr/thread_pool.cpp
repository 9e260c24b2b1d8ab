#include "asr/thread_pool.hpp"

namespace corva::asr {
namespace {
// Busy-wait rounds before sleeping: decoder loops come every few microseconds.
constexpr int kSpinRounds = 2000;
}  // namespace

ThreadPool::ThreadPool(int n_threads) {
  const int workers = std::max(1, n_threads) - 1;
  workers_.reserve(static_cast<std::size_t>(workers));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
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

void ThreadPool::work() {
  for (int t = next_task_.fetch_add(1); t < n_tasks_; t = next_task_.fetch_add(1)) call_(ctx_, t);
}

void ThreadPool::run_erased(int n_tasks, void* ctx, Call call) {
  if (n_tasks <= 0) return;
  if (workers_.empty() || n_tasks == 1) {
    for (int t = 0; t < n_tasks; ++t) call(ctx, t);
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
  work();
  for (int i = 0; i < kSpinRounds && pending_.load() != 0; ++i) {
    std::this_thread::yield();
  }
  if (pending_.load() != 0) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_.load() == 0; });
  }
}

void ThreadPool::worker_loop() {
  std::uint64_t seen = 0;
  for (;;) {
    for (int i = 0; i < kSpinRounds && generation_.load() == seen; ++i) std::this_thread::yield();
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load() != seen; });
      seen = generation_.load();
      if (stop_) return;
    }
    work();
    if (pending_.fetch_sub(1) == 1) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
}

}  // namespace corva::asr
