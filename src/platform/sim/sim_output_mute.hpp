#pragma once
// An in-memory sound output for tests: a mute flag, call counts and scriptable failures.

#include <mutex>
#include <optional>
#include <string>

#include "platform/output_mute.hpp"

namespace corva::platform::sim {

class SimOutputMute final : public OutputMute {
 public:
  struct Calls {
    int mute = 0;
    int set = 0;
    int query = 0;
  };

  void set_system_muted_state(bool muted);
  bool system_muted() const;
  // Error text for every following call (nothing: calls succeed again).
  void fail_with(std::optional<std::string> error);
  Calls calls() const;

  [[nodiscard]] std::expected<bool, std::string> mute_reporting_previous() override;
  [[nodiscard]] std::expected<void, std::string> set_muted(bool muted) override;
  [[nodiscard]] std::expected<bool, std::string> is_muted() override;

 private:
  mutable std::mutex mutex_;
  bool muted_ = false;
  std::optional<std::string> error_;
  Calls calls_;
};

}  // namespace corva::platform::sim
