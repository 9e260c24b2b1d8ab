#pragma once
// A fixed set of worker threads that run the tasks of one parallel loop at a time.
// The calling thread takes part; nothing is allocated per loop.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace corva::asr {

// The calling thread's nice value (Linux keeps it per thread; new threads inherit it).
int current_thread_nice();

class ThreadPool {
 public:
  explicit ThreadPool(int n_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }
  // The scheduling priority (nice value) the workers took from the thread that made the pool.
  int nice_value() const { return nice_value_; }

  // Calls fn(task) for every task in [0, n_tasks); returns when all have run.
  template <class F>
  void run(int n_tasks, F&& fn) {
    auto call = [](void* ctx, int task, int) { (*static_cast<std::remove_reference_t<F>*>(ctx))(task); };
    run_erased(n_tasks, &fn, call);
  }

  // The same with fn(task, thread), thread in [0, size()): for per-thread scratch buffers.
  template <class F>
  void run_on_threads(int n_tasks, F&& fn) {
    auto call = [](void* ctx, int task, int thread) { (*static_cast<std::remove_reference_t<F>*>(ctx))(task, thread); };
    run_erased(n_tasks, &fn, call);
  }

  // Calls fn(begin, end) on chunks covering [0, n), about `chunks_per_thread` chunks per thread and
  // at least `min_chunk` items per chunk (small loops run on the calling thread alone).
  template <class F>
  void parallel_for(std::int64_t n, F&& fn, int chunks_per_thread = 1, std::int64_t min_chunk = 1) {
    if (n <= 0) return;
    std::int64_t chunks = std::min<std::int64_t>(n, static_cast<std::int64_t>(size()) * chunks_per_thread);
    chunks = std::max<std::int64_t>(1, std::min(chunks, n / std::max<std::int64_t>(1, min_chunk)));
    const std::int64_t step = (n + chunks - 1) / chunks;
    const int tasks = static_cast<int>((n + step - 1) / step);
    run(tasks, [&](int task) {
      const std::int64_t begin = task * step;
      fn(begin, std::min(n, begin + step));
    });
  }

 private:
  using Call = void (*)(void*, int, int);
  // One parallel loop. Loops alternate between two slots, so a thread that wakes late for a finished
  // loop reads that loop's fields, never half of the next one's.
  struct Loop {
    std::atomic<void*> ctx{nullptr};
    std::atomic<Call> call{nullptr};
    std::atomic<int> n_tasks{0};
  };

  void run_erased(int n_tasks, void* ctx, Call call);
  void worker_loop(int thread);
  // Claims and runs tasks of loop `generation`; returns how many this thread ran.
  int work(std::uint64_t generation, int thread);
  void wait_for_loop(std::uint64_t seen);
  void wait_for_completion(int n_tasks);

  // Thread t's share of a loop's tasks is [share_begin(t), share_begin(t + 1)); a thread that runs out
  // takes the rest of the others' shares. The word holds the loop's generation (high 32 bits) and the
  // share's next unclaimed task (low 32 bits), so a late thread finds another generation and claims
  // nothing; the share's end comes from the loop's own slot for the same reason.
  struct alignas(64) Share {
    std::atomic<std::uint64_t> claim{0};
  };
  int share_begin(int share, int n_tasks) const;
  // Runs tasks of `share` below `end` while it has some; returns how many.
  int drain(Share& share, std::uint64_t tag, int end, void* ctx, Call call, int thread);

  int nice_value_ = 0;
  std::vector<std::thread> workers_;
  Loop loops_[2];
  std::vector<Share> shares_;
  // Written by the calling thread only: the number of the running loop.
  alignas(64) std::atomic<std::uint64_t> generation_{0};
  alignas(64) std::atomic<int> completed_{0};
  alignas(64) std::atomic<int> sleeping_workers_{0};
  std::atomic<bool> caller_sleeping_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
};

}  // namespace corva::asr
