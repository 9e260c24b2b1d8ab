/*
 * Keeps one handler for UI states in a process-wide slot and hands it each reported state; without
 * one the state is only logged.
 */
#include "core/ui_callback.hpp"

#include "core/hook_slot.hpp"
#include "util/log.hpp"

namespace corva::core::ui_callback {
namespace {

hook_detail::HookSlot<UiStateCallback>& slot() {
  static auto* instance = new hook_detail::HookSlot<UiStateCallback>();  // lives for the process
  return *instance;
}

}  // namespace

void set_ui_state_callback(UiStateCallback callback) { slot().set(std::move(callback)); }

void notify_ui_state(std::string_view state) {
  // An empty std::function counts as no handler, since calling it would throw
  // std::bad_function_call.
  if (const auto* callback = slot().get(); callback && *callback) {
    (*callback)(state);
    return;
  }
  util::log::debug("corva::core::ui_callback", "UI state callback not set, ignoring state change: {}", state);
}

void reset_for_tests() { slot().reset(); }

}  // namespace corva::core::ui_callback
