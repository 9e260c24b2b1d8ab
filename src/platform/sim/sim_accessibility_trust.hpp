#pragma once
// Scriptable accessibility trust for tests: each probe answers from its own list in order of the
// calls (the last answer repeats), and every call is counted.

#include <mutex>
#include <vector>

#include "platform/accessibility_trust.hpp"

namespace corva::platform::sim {

class SimAccessibilityTrust final : public AccessibilityTrust {
 public:
  struct Calls {
    int direct = 0;
    int with_options = 0;
    int with_prompt = 0;
    int preflight = 0;
    int request_post_event = 0;
  };

  void set_direct(std::vector<bool> answers);
  void set_with_options(std::vector<bool> answers);
  void set_preflight(std::vector<bool> answers);
  void set_request_post_event(bool answer);
  // Sets all three probes to `trusted` at once.
  void set_trusted(bool trusted);
  Calls calls() const;

  bool is_process_trusted() override;
  bool is_process_trusted_with_options(bool prompt) override;
  bool preflight_post_event_access() override;
  bool request_post_event_access() override;

 private:
  struct Script {
    std::vector<bool> answers{false};
    std::size_t next = 0;
    bool take();
  };
  mutable std::mutex mutex_;
  Script direct_, with_options_, preflight_;
  bool request_post_event_ = false;
  Calls calls_;
};

}  // namespace corva::platform::sim
