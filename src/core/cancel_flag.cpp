/*
 * Keeps one atomic flag alive and hands out shared ownership of it.
 */
#include "core/cancel_flag.hpp"

namespace corva::core::cancel_flag {

std::shared_ptr<std::atomic<bool>> cancel_flag() {
  static const auto flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

}  // namespace corva::core::cancel_flag
