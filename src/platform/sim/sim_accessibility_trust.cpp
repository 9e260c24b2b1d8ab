/*
 * Answers trust probes from lists set by a test. The setters replace a probe's script and the
 * probes step through it, counting each call; one mutex guards scripts and counts, so probes may
 * come from several threads.
 */
#include "platform/sim/sim_accessibility_trust.hpp"

#include <utility>

namespace corva::platform::sim {

// The list must not be empty. With {false, true} the calls give false, true, true, because the
// position stops at the last entry.
bool SimAccessibilityTrust::Script::take() {
  const bool answer = answers[next];
  if (next + 1 < answers.size()) ++next;
  return answer;
}

namespace {
// Keeps the rule that take() relies on: an empty list becomes a single false.
std::vector<bool> non_empty(std::vector<bool> answers) {
  return answers.empty() ? std::vector<bool>{false} : std::move(answers);
}
}  // namespace

void SimAccessibilityTrust::set_direct(std::vector<bool> answers) {
  std::lock_guard lock(mutex_);
  // A new Script starts at its first answer again, while the call counts carry on.
  direct_ = Script{non_empty(std::move(answers))};
}

void SimAccessibilityTrust::set_with_options(std::vector<bool> answers) {
  std::lock_guard lock(mutex_);
  with_options_ = Script{non_empty(std::move(answers))};
}

void SimAccessibilityTrust::set_preflight(std::vector<bool> answers) {
  std::lock_guard lock(mutex_);
  preflight_ = Script{non_empty(std::move(answers))};
}

void SimAccessibilityTrust::set_request_post_event(bool answer) {
  std::lock_guard lock(mutex_);
  request_post_event_ = answer;
}

// Takes no lock itself, because each setter locks the mutex and it is not recursive. The answer to
// request_post_event_access stays as it was.
void SimAccessibilityTrust::set_trusted(bool trusted) {
  set_direct({trusted});
  set_with_options({trusted});
  set_preflight({trusted});
}

SimAccessibilityTrust::Calls SimAccessibilityTrust::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool SimAccessibilityTrust::is_process_trusted() {
  std::lock_guard lock(mutex_);
  ++calls_.direct;
  return direct_.take();
}

bool SimAccessibilityTrust::is_process_trusted_with_options(bool prompt) {
  std::lock_guard lock(mutex_);
  // A prompting call is counted apart and does not use up an answer of the with_options script.
  if (prompt) {
    ++calls_.with_prompt;
    return false;  // the prompting form's answer is not used by its callers
  }
  ++calls_.with_options;
  return with_options_.take();
}

bool SimAccessibilityTrust::preflight_post_event_access() {
  std::lock_guard lock(mutex_);
  ++calls_.preflight;
  return preflight_.take();
}

bool SimAccessibilityTrust::request_post_event_access() {
  std::lock_guard lock(mutex_);
  ++calls_.request_post_event;
  return request_post_event_;
}

}  // namespace corva::platform::sim
