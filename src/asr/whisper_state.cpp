#include "asr/whisper_state.hpp"

namespace corva::asr {

StateWorkspace WorkspaceStock::take() {
  const std::lock_guard lock(mutex_);
  if (!spare_) return {};
  StateWorkspace workspace = std::move(*spare_);
  spare_.reset();
  return workspace;
}

void WorkspaceStock::give(StateWorkspace workspace) {
  const std::lock_guard lock(mutex_);
  if (!spare_) spare_ = std::make_unique<StateWorkspace>(std::move(workspace));
}

WhisperState::WhisperState() { rngs.emplace_back(0u); }

WhisperState::WhisperState(std::shared_ptr<WorkspaceStock> stock) : stock_(std::move(stock)) {
  rngs.emplace_back(0u);
  StateWorkspace w = stock_->take();
  encoder = std::move(w.encoder);
  cross = std::move(w.cross);
  decoder = std::move(w.decoder);
  logits = std::move(w.logits);
  runs = std::move(w.runs);
  pool_ = std::move(w.pool);
}

WhisperState::~WhisperState() {
  if (!stock_) return;
  stock_->give(
      {std::move(encoder), std::move(cross), std::move(decoder), std::move(logits), std::move(runs), std::move(pool_)});
}

ThreadPool& WhisperState::pool(int n_threads) {
  const int n = std::max(1, n_threads);
  // A pool taken over from a state that ran at another priority (the low-priority warm-up) is
  // made anew: an unprivileged thread can lower its priority but never raise it again.
  if (!pool_ || pool_->size() != n || pool_->nice_value() != current_thread_nice())
    pool_ = std::make_unique<ThreadPool>(n);
  return *pool_;
}

}  // namespace corva::asr
