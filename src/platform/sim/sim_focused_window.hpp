#pragma once
// Focused-window source for tests: answers whatever window the test set (none at first).

#include <mutex>

#include "platform/focused_window.hpp"

namespace corva::platform {

class SimFocusedWindowSource final : public FocusedWindowSource {
 public:
  [[nodiscard]] std::optional<FocusedWindow> focused_window() override;
  void set(std::optional<FocusedWindow> window);
  int queries() const;

 private:
  mutable std::mutex mutex_;
  std::optional<FocusedWindow> window_;
  int queries_ = 0;
};

}  // namespace corva::platform
