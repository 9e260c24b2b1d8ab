#pragma once
// The engine's thread pool as the products' parallel loop.

#include "asr/kernels/gemm/task_runner.hpp"
#include "asr/thread_pool.hpp"

namespace corva::asr::gemm {

class PoolRunner final : public TaskRunner {
 public:
  explicit PoolRunner(ThreadPool& pool) : pool_(pool) {}
  int threads() const override { return pool_.size(); }
  void run_erased(int n_tasks, void* ctx, Call call) override {
    pool_.run(n_tasks, [&](int task) { call(ctx, task); });
  }

 private:
  ThreadPool& pool_;
};

}  // namespace corva::asr::gemm
