/*
 * Answers an exit request from one process-wide flag, which starts as false and is shared by all
 * callers.
 */
#include "shell/exit_rule.hpp"

namespace corva::shell {

std::shared_ptr<std::atomic<bool>> ALLOW_EXIT() {
  static const auto flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

void reset_allow_exit_for_tests() { ALLOW_EXIT()->store(false); }

bool handle_run_event(const platform::ExitRequest&) { return ALLOW_EXIT()->load(); }

}  // namespace corva::shell
