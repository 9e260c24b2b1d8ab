#pragma once
// A small pool of threads running one Asio io_context: posted jobs, timers and sleeps of the
// background work (async commands, periodic tasks). A pool of one thread runs its jobs one at
// a time in the order they were posted.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace corva::util {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t thread_count);
  // Stops taking jobs, lets the running ones end and joins the threads; queued jobs are dropped.
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Queues the job; never waits.
  void post(std::function<void()> job);
  // Queues the job to run once `delay` has passed, on a timer: no thread waits meanwhile.
  void post_after(std::chrono::nanoseconds delay, std::function<void()> job);
  asio::io_context& context() { return context_; }
  std::size_t thread_count() const { return threads_.size(); }

 private:
  asio::io_context context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace corva::util
