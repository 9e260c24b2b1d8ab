#pragma once
// Smart insertion: puts a transcription into the focused application through the pasteboard
// (CLIPBOARD and PRIMARY) and a synthetic paste keystroke chosen for that application, restoring
// the previous texts afterwards unless the user changed them, or types it key by key; every
// failure falls back to leaving the text on the pasteboard ("copied").

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings_enums.hpp"
#include "delivery/delivery_platform.hpp"
#include "delivery/paste_keystroke.hpp"

namespace corva::delivery {

enum class InsertionTier { DirectInjection, ClipboardTransient, CopyOnly };

std::string_view insertion_tier_name(InsertionTier tier);

namespace smart_insert {
inline constexpr std::string_view kLogTarget = "corva::services::smart_insert";
inline constexpr std::chrono::milliseconds kConfirmPollInterval{25};
inline constexpr std::chrono::milliseconds kConfirmLimit{180};
inline constexpr std::chrono::milliseconds kRestorePollInterval{25};
inline constexpr std::chrono::milliseconds kRestoreEarliest{550};
inline constexpr std::chrono::milliseconds kRestoreLimit{1200};
inline constexpr unsigned kRestoreRequiredMismatchStreak = 2;
}  // namespace smart_insert

// The PRIMARY selection's handle and its text from before a paste (none when it held none).
struct SelectionBackup {
  platform::PasteboardHandle* handle = nullptr;
  std::optional<std::string> text;
};

class SmartInsertService {
 public:
  explicit SmartInsertService(DeliveryPlatform platform);

  // The tier actually used, or the pasteboard library's message when even copying failed.
  // `on_pasted` runs once the paste keystroke is posted, before the wait to put the pasteboard back.
  [[nodiscard]] std::expected<InsertionTier, std::string> insert_text_with_method(
      std::string_view text, core::PasteMethod method, bool keep_in_clipboard,
      const std::function<void()>& on_pasted = {});
  [[nodiscard]] std::expected<void, std::string> execute_copy_only(std::string_view text);
  // When the CLIPBOARD backup is put back, `primary`'s is put back with it, unless the PRIMARY
  // selection no longer holds the inserted text.
  void restore_clipboard_with_guardrails(platform::PasteboardHandle& handle, std::string_view inserted,
                                         std::string backup, SelectionBackup primary = {});

 private:
  PasteKeystroke choose_keystroke(core::PasteMethod method);
  // The pasteboard-transient paste; an error is the failure text that sends it to copy-only.
  [[nodiscard]] std::expected<void, std::string> run_clipboard_transient(std::string_view text, PasteKeystroke keys,
                                                                         bool keep_in_clipboard,
                                                                         const std::function<void()>& on_pasted);
  [[nodiscard]] std::expected<void, std::string> run_direct_injection(std::string_view text);
  [[nodiscard]] std::expected<void, std::string> confirm_pasteboard(platform::PasteboardHandle& handle,
                                                                    std::string_view text);
  [[nodiscard]] std::expected<void, std::string> post_paste_keystroke(PasteKeystroke keys);
  void restore_primary(std::string_view inserted, SelectionBackup& primary);
  [[nodiscard]] std::expected<InsertionTier, std::string> fall_back_to_copy_only(InsertionTier failed,
                                                                                 std::string_view failure,
                                                                                 std::string_view text);
  std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) const;

  DeliveryPlatform platform_;
};

}  // namespace corva::delivery
