#pragma once
// The parallel loop the matrix products run on: any pool that calls fn(task) for every task in
// [0, n) and returns when all have run. The products never start threads themselves.

#include <utility>

namespace corva::asr::gemm {

class TaskRunner {
 public:
  using Call = void (*)(void* ctx, int task);

  virtual ~TaskRunner() = default;
  virtual int threads() const = 0;
  virtual void run_erased(int n_tasks, void* ctx, Call call) = 0;

  template <class F>
  void run(int n_tasks, F&& fn) {
    auto call = [](void* ctx, int task) { (*static_cast<std::remove_reference_t<F>*>(ctx))(task); };
    run_erased(n_tasks, &fn, call);
  }
};

// Runs every task on the calling thread.
class SerialRunner final : public TaskRunner {
 public:
  int threads() const override { return 1; }
  void run_erased(int n_tasks, void* ctx, Call call) override {
    for (int t = 0; t < n_tasks; ++t) call(ctx, t);
  }
};

}  // namespace corva::asr::gemm
