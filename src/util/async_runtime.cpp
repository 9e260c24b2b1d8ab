/*
 * Runs posted and delayed jobs on a fixed set of threads that all serve one io_context.
 */
#include "util/async_runtime.hpp"

#include <algorithm>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <system_error>

namespace corva::util {

// The work guard keeps run() from returning while no job is queued. A count of 0 still starts one
// thread.
AsyncRuntime::AsyncRuntime(std::size_t thread_count) : work_(asio::make_work_guard(context_)) {
  threads_.reserve(std::max<std::size_t>(thread_count, 1));
  for (std::size_t i = 0; i < std::max<std::size_t>(thread_count, 1); ++i) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

AsyncRuntime::~AsyncRuntime() {
  work_.reset();
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void AsyncRuntime::post(std::function<void()> job) { asio::post(context_, std::move(job)); }

void AsyncRuntime::post_after(std::chrono::nanoseconds delay, std::function<void()> job) {
  // The handler owns the timer, because destroying it earlier would cancel the wait and the job
  // would be skipped.
  auto timer = std::make_shared<asio::steady_timer>(context_, delay);
  timer->async_wait([timer, job = std::move(job)](const std::error_code& error) {
    if (!error) job();
  });
}

}  // namespace corva::util
