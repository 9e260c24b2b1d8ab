#include "asr/whisper_state.hpp"

namespace corva::asr {

WhisperState::WhisperState() { rngs.emplace_back(0u); }

ThreadPool& WhisperState::pool(int n_threads) {
  const int n = std::max(1, n_threads);
  if (!pool_ || pool_->size() != n) pool_ = std::make_unique<ThreadPool>(n);
  return *pool_;
}

}  // namespace corva::asr
