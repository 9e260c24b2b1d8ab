/*
 * Runs one parallel loop at a time on the calling thread and its workers. `run_erased` fills a
 * loop slot and the claim word of each share, then publishes the new generation number; workers
 * waiting for that number claim tasks by compare-and-swap, first from their own share and then
 * from the others. Finished tasks are counted in `completed_`, on which the caller waits. Both
 * sides spin before they sleep. Loops must not be started from two threads at once, as they would
 * share the generation and the count.
 */
#include "asr/thread_pool.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace corva::asr {
namespace {
// Busy-wait rounds (some hundred microseconds) before sleeping: decoder loops follow each other
// within microseconds, and a futex wake-up per loop would cost more than the loop's work.
constexpr int kSpinRounds = 20000;
// After a short pure spin, a waiting thread offers its CPU to other runnable threads every so many
// rounds: on a busy machine the thread that holds the loop's last task may be waiting for exactly
// this CPU. Loops that follow each other within microseconds never reach the first offer.
constexpr int kPureSpinRounds = 2000;
constexpr int kYieldEveryRounds = 128;

void cpu_relax(int round) {
#if defined(__x86_64__)
  // With these constants the first yield comes at round 2048, the first multiple of 128 past the
  // pure spin. Without x86-64 each round yields.
  if (round < kPureSpinRounds || round % kYieldEveryRounds != 0) {
    _mm_pause();
    return;
  }
#endif
  std::this_thread::yield();
}

// Generation 5 gives 0x500000000, so a claim word of 0x500000007 means task 7 of loop 5, and
// adding 1 moves to the next task without touching the tag.
constexpr std::uint64_t tag_of(std::uint64_t generation) { return (generation & 0xffffffffull) << 32; }
}  // namespace

// Ten tasks over four shares start at 0, 2, 5 and 7, and share 4 begins at 10, the end of the last
// one. The 64-bit product avoids overflow.
int ThreadPool::share_begin(int share, int n_tasks) const {
  return static_cast<int>(static_cast<std::int64_t>(share) * n_tasks / static_cast<std::int64_t>(shares_.size()));
}

int current_thread_nice() {
  // -1 is also a valid nice value, so only errno tells a failure apart; it must be cleared first.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  return errno == 0 ? nice : 0;
}

ThreadPool::ThreadPool(int n_threads) : nice_value_(current_thread_nice()) {
  const int workers = std::max(1, n_threads) - 1;
  workers_.reserve(static_cast<std::size_t>(workers));
  // Built before the first worker starts, because workers read its size and claim words. Slot 0
  // belongs to the caller.
  shares_ = std::vector<Share>(static_cast<std::size_t>(workers + 1));
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this, i] { worker_loop(i + 1); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Stored before the generation changes, so a worker that sees the new number also sees the
    // stop. The lock keeps the wake-up from falling between a worker's check and its sleep.
    stop_.store(true);
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  for (auto& w : workers_) w.join();
}

int ThreadPool::drain(Share& share, std::uint64_t tag, int end, void* ctx, Call call, int thread) {
  int ran = 0;
  std::uint64_t claim = share.claim.load(std::memory_order_acquire);
  for (;;) {
    if ((claim & ~0xffffffffull) != tag) break;
    const auto task = static_cast<int>(claim & 0xffffffffull);
    if (task >= end) break;
    // A failed exchange reloads `claim`, and the tag and end are checked again before the next
    // try. Thus a task runs once, and a late thread cannot claim from a newer loop.
    if (!share.claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel)) continue;
    call(ctx, task, thread);
    ++ran;
    claim = share.claim.load(std::memory_order_acquire);
  }
  return ran;
}

int ThreadPool::work(std::uint64_t generation, int thread) {
  const Loop& loop = loops_[generation & 1];
  void* ctx = loop.ctx.load(std::memory_order_relaxed);
  const Call call = loop.call.load(std::memory_order_relaxed);
  const std::uint64_t tag = tag_of(generation);
  const int n_tasks = loop.n_tasks.load(std::memory_order_relaxed);
  const auto n = static_cast<int>(shares_.size());
  int ran = 0;
  for (int i = 0; i < n; ++i) {
    // Thread 2 of 4 visits shares 2, 3, 0, 1.
    const int s = (thread + i) % n;
    ran += drain(shares_[static_cast<std::size_t>(s)], tag, share_begin(s + 1, n_tasks), ctx, call, thread);
  }
  return ran;
}

void ThreadPool::run_erased(int n_tasks, void* ctx, Call call) {
  if (n_tasks <= 0) return;
  if (workers_.empty() || n_tasks == 1) {
    for (int t = 0; t < n_tasks; ++t) call(ctx, t, 0);
    return;
  }
  const std::uint64_t generation = generation_.load(std::memory_order_relaxed) + 1;
  Loop& loop = loops_[generation & 1];
  loop.ctx.store(ctx, std::memory_order_relaxed);
  loop.call.store(call, std::memory_order_relaxed);
  loop.n_tasks.store(n_tasks, std::memory_order_relaxed);
  // The previous loop is fully counted by now, and late workers that ran nothing add nothing, so
  // the reset loses no count.
  completed_.store(0, std::memory_order_relaxed);
  const auto n = static_cast<std::int64_t>(shares_.size());
  for (std::int64_t t = 0; t < n; ++t) {
    shares_[static_cast<std::size_t>(t)].claim.store(
        tag_of(generation) | static_cast<std::uint64_t>(share_begin(static_cast<int>(t), n_tasks)),
        std::memory_order_release);
  }
  generation_.store(generation, std::memory_order_seq_cst);
  // Pairs with `wait_for_loop`, which raises this counter before checking the generation: either
  // the caller sees the sleeper or the sleeper sees the new loop. Taking the mutex briefly waits
  // out a worker that has checked but not yet slept.
  if (sleeping_workers_.load(std::memory_order_seq_cst) > 0) {
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }
  const int ran = work(generation, 0);
  if (ran > 0) completed_.fetch_add(ran, std::memory_order_acq_rel);
  wait_for_completion(n_tasks);
}

void ThreadPool::wait_for_completion(int n_tasks) {
  for (int i = 0; i < kSpinRounds; ++i) {
    if (completed_.load(std::memory_order_acquire) == n_tasks) return;
    cpu_relax(i);
  }
  std::unique_lock lock(mutex_);
  // Raised before the count is checked, while workers add to the count before reading the flag, so
  // the last finisher's wake-up cannot be missed.
  caller_sleeping_.store(true, std::memory_order_seq_cst);
  done_.wait(lock, [&] { return completed_.load(std::memory_order_seq_cst) == n_tasks; });
  caller_sleeping_.store(false, std::memory_order_relaxed);
}

void ThreadPool::wait_for_loop(std::uint64_t seen) {
  for (int i = 0; i < kSpinRounds; ++i) {
    if (generation_.load(std::memory_order_acquire) != seen) return;
    cpu_relax(i);
  }
  sleeping_workers_.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return generation_.load(std::memory_order_seq_cst) != seen; });
  }
  sleeping_workers_.fetch_sub(1, std::memory_order_relaxed);
}

void ThreadPool::worker_loop(int thread) {
  std::uint64_t seen = 0;
  for (;;) {
    wait_for_loop(seen);
    // Read again, since the number may have moved on; a worker that slept through loops joins the
    // newest.
    seen = generation_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    const int ran = work(seen, thread);
    if (ran == 0) continue;
    // The caller may only sleep once every task has been claimed, so the last finisher wakes it.
    const int done = completed_.fetch_add(ran, std::memory_order_seq_cst) + ran;
    if (caller_sleeping_.load(std::memory_order_seq_cst) &&
        done == loops_[seen & 1].n_tasks.load(std::memory_order_relaxed)) {
      { std::lock_guard lock(mutex_); }
      done_.notify_all();
    }
  }
}

}  // namespace corva::asr
