#pragma once
// The UI-state callback: turns the core's UI states into overlay and tooltip changes and page
// events. Tickets make a late hide thread do nothing once a newer state has put up other
// feedback; the "copied" hold keeps the tooltip up through the "idle" that follows at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/webview_shell.hpp"
#include "util/clock.hpp"

namespace corva::shell {

inline constexpr std::chrono::milliseconds COPIED_HOLD{500};
inline constexpr std::chrono::milliseconds COPIED_HIDE_DELAY{500};
inline constexpr std::chrono::milliseconds MICROPHONE_ERROR_HIDE_DELAY{1400};
inline constexpr std::chrono::milliseconds MODEL_MISSING_HIDE_DELAY{1800};

// How the callback tells time and runs its delayed hides.
struct FeedbackTiming {
  std::shared_ptr<const util::Clock> clock;
  // Runs `work` after `delay` on a short-lived thread of its own.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;

  // The wall clock and one detached sleeping thread per hide.
  static FeedbackTiming system();
};

class UiStateFeedback : public std::enable_shared_from_this<UiStateFeedback> {
 public:
  UiStateFeedback(std::shared_ptr<platform::WebviewShell> app, FeedbackTiming timing);

  void on_state(std::string_view state);

  std::uint32_t copied_ticket() const { return copied_ticket_.load(); }
  std::uint64_t copied_visible_until_ms() const { return copied_visible_until_ms_.load(); }
  std::uint64_t model_missing_ticket() const { return model_missing_ticket_.load(); }
  std::uint64_t microphone_error_ticket() const { return microphone_error_ticket_.load(); }

 private:
  std::uint64_t now_ms() const;
  void overlay_step(std::string_view state);
  void show_tooltip_for(std::string_view state);
  void show_copied_feedback_with_auto_hide();
  void handle_idle();
  void show_microphone_error();
  void show_model_missing();
  void hide_after_copied(std::uint32_t ticket);

  std::shared_ptr<platform::WebviewShell> app_;
  FeedbackTiming timing_;
  std::atomic<std::uint32_t> copied_ticket_{0};            // MACOS_COPIED_HIDE_TICKET
  std::atomic<std::uint64_t> copied_visible_until_ms_{0};  // MACOS_COPIED_VISIBLE_UNTIL_MS
  std::atomic<std::uint64_t> model_missing_ticket_{0};     // MACOS_MODEL_MISSING_HIDE_TICKET
  std::atomic<std::uint64_t> microphone_error_ticket_{0};  // MACOS_MICROPHONE_ERROR_HIDE_TICKET
};

// The function registered with set_ui_state_callback.
std::function<void(std::string_view)> ui_state_callback(std::shared_ptr<UiStateFeedback> feedback);

}  // namespace corva::shell
