#pragma once
// Holds the start-up model warm-up back while the first window's page is still being painted:
// on a machine with few cores the warm inference would otherwise take the CPU from the web
// process and leave the window black. Open unless held; opening is for good.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corva::engine {

class WarmupGate {
 public:
  void hold();
  void open();
  // Returns at once when open; otherwise waits until it opens, at most `limit`. True when open.
  bool wait(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool held_ = false;
};

// The process's gate for the start-up warm-up.
WarmupGate& startup_warmup_gate();

// Longest wait for the first paint before the warm-up starts anyway.
inline constexpr std::chrono::milliseconds kWarmupGateLimit{20000};

}  // namespace corva::engine
