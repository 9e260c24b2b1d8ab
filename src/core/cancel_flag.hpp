#pragma once
// The process-wide cancel flag: raised by the shell's cancel shortcut, obeyed and cleared by
// the recording workflow.

#include <atomic>
#include <memory>

namespace corva::core::cancel_flag {

// A shared reference to the one flag (created false on first use).
std::shared_ptr<std::atomic<bool>> cancel_flag();

}  // namespace corva::core::cancel_flag
