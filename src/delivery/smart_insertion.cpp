/*
 * Puts a text into the focused application by typing it or by a clipboard paste, or else leaves it
 * on the clipboard for the user. The paste method picks a tier; if typing or pasting fails, the
 * text is copied instead, so an error comes back only when that copy fails too. A clipboard paste
 * runs in a fixed order: save the old contents, write the text, read it back, post the keystroke,
 * tell the caller, then restore the old contents. The restore watches the clipboard first and
 * gives way when something else has been put there. Time and waiting go through the platform's
 * clock and sleeper.
 */
#include "delivery/smart_insertion.hpp"

#include <fmt/format.h>

#include "core/ui_callback.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::delivery {

using namespace smart_insert;
using std::chrono::steady_clock;

// Without a default case, compilers that check enum switches can point out a tier that was added
// but not named. The last return catches values outside the enum.
std::string_view insertion_tier_name(InsertionTier tier) {
  switch (tier) {
    case InsertionTier::DirectInjection: return "DirectInjection";
    case InsertionTier::ClipboardTransient: return "ClipboardTransient";
    case InsertionTier::CopyOnly: return "CopyOnly";
  }
  return "CopyOnly";
}

SmartInsertService::SmartInsertService(DeliveryPlatform platform) : platform_(std::move(platform)) {}

std::uint64_t SmartInsertService::elapsed_ms(steady_clock::time_point start) const {
  auto elapsed = platform_.clock->steady_now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The returned tier tells what happened, not what was asked for: CopyOnly also stands for a failed
// paste whose text was copied. on_pasted runs only on the clipboard paste path, so the caller has
// to handle its work for the other tiers.
std::expected<InsertionTier, std::string> SmartInsertService::insert_text_with_method(
    std::string_view text, core::PasteMethod method, bool keep_in_clipboard, const std::function<void()>& on_pasted) {
  util::log::info(kLogTarget, "SmartInsertService: Processing text insertion (len={}, method={})", text.size(),
                  core::debug_name(method));
  // These starting values are the CtrlV case, which is why its branch below is empty.
  InsertionTier tier = InsertionTier::ClipboardTransient;
  PasteKeystroke keys = PasteKeystroke::CtrlV;
  switch (method) {
    case core::PasteMethod::Smart:
    case core::PasteMethod::NativeInjection: keys = choose_keystroke(method); break;
    case core::PasteMethod::CtrlV: break;
    case core::PasteMethod::ShiftInsert: keys = PasteKeystroke::ShiftInsert; break;
    case core::PasteMethod::Direct: tier = InsertionTier::DirectInjection; break;
    case core::PasteMethod::None: tier = InsertionTier::CopyOnly; break;
  }
  util::log::info(kLogTarget, "SmartInsertService: Selected strategy: {}", insertion_tier_name(tier));

  switch (tier) {
    case InsertionTier::CopyOnly: break;
    case InsertionTier::DirectInjection:
      // Typing leaves the clipboard alone. If it fails, even partway, the whole text is copied.
      if (auto typed = run_direct_injection(text); !typed) return fall_back_to_copy_only(tier, typed.error(), text);
      return InsertionTier::DirectInjection;
    case InsertionTier::ClipboardTransient:
      // This cannot fail once on_pasted has run, so the fallback never follows a paste that was
      // already reported.
      if (auto done = run_clipboard_transient(text, keys, keep_in_clipboard, on_pasted); !done) {
        return fall_back_to_copy_only(tier, done.error(), text);
      }
      return InsertionTier::ClipboardTransient;
  }
  // Reached only when the method asked for no paste; the other two tiers have returned above.
  if (auto copied = execute_copy_only(text); !copied) return std::unexpected(copied.error());
  return InsertionTier::CopyOnly;
}

// A platform without a window finder and a lookup that finds nothing are treated alike: the window
// stays empty and unknown_window_keystroke is passed along for that case.
PasteKeystroke SmartInsertService::choose_keystroke(core::PasteMethod method) {
  std::optional<platform::FocusedWindow> window;
  if (platform_.focused_window) window = platform_.focused_window->focused_window();
  const PasteKeystroke keys = paste_keystroke_for(window, platform_.unknown_window_keystroke);
  if (!window) {
    util::log::info(kLogTarget, "SmartInsertService: {}: focused window unknown -> ClipboardTransient with {}",
                    core::debug_name(method), paste_keystroke_name(keys));
  } else {
    util::log::info(kLogTarget, "SmartInsertService: {}: focused window class={}/{} ({}) -> ClipboardTransient with {}",
                    core::debug_name(method), window->instance_name, window->class_name,
                    is_terminal_window(*window) ? "terminal" : "not a terminal", paste_keystroke_name(keys));
  }
  return keys;
}

std::expected<void, std::string> SmartInsertService::run_direct_injection(std::string_view text) {
  if (!platform_.accessibility_permission()) {
    // Checked before an event source is created, so nothing is typed without the permission.
    return std::unexpected(std::string("Accessibility permission is missing; cannot type the text"));
  }
  util::log::info(kLogTarget, "SmartInsertService: Typing {} characters as key presses via {}", util::char_count(text),
                  platform_.key_events->way_name());
  auto source = platform_.key_events->create_source();
  if (!source) return std::unexpected(platform_.key_events->unavailable_reason());
  return source->type_text(text);
}

// The first failure is only logged. The caller gets CopyOnly or, if the copy fails as well, the
// error of the copy.
std::expected<InsertionTier, std::string> SmartInsertService::fall_back_to_copy_only(InsertionTier failed,
                                                                                     std::string_view failure,
                                                                                     std::string_view text) {
  util::log::warn(kLogTarget, "Tier {} failed: {}. Falling back to CopyOnly.", insertion_tier_name(failed), failure);
  if (auto copied = execute_copy_only(text); !copied) return std::unexpected(copied.error());
  return InsertionTier::CopyOnly;
}

std::expected<void, std::string> SmartInsertService::run_clipboard_transient(std::string_view text, PasteKeystroke keys,
                                                                             bool keep_in_clipboard,
                                                                             const std::function<void()>& on_pasted) {
  auto opened = platform_.pasteboard->open();
  if (!opened) return std::unexpected(opened.error());
  platform::PasteboardHandle& handle = **opened;

  // Stays empty when the clipboard cannot be read as text. A successful read of an empty string
  // still counts as a backup and is restored.
  std::optional<std::string> backup;
  if (auto previous = handle.read_text()) {
    backup = std::move(*previous);
  } else if (!keep_in_clipboard) {
    util::log::warn(kLogTarget,
                    "SmartInsertService: Clipboard restore is text-only in MVP. Non-text clipboard content may not be "
                    "restorable: {}",
                    previous.error());
  }
  std::unique_ptr<platform::PasteboardHandle> primary_handle;
  if (platform_.primary_selection) {
    // A platform may have no primary selection, but one that is present and does not open fails
    // the paste here, before the clipboard has been changed.
    auto primary_opened = platform_.primary_selection->open();
    if (!primary_opened) return std::unexpected(primary_opened.error());
    primary_handle = std::move(*primary_opened);
  }
  // Holds a plain pointer to the handle. primary_handle keeps ownership until this method returns,
  // which is after the restore has finished.
  SelectionBackup primary{primary_handle.get(), std::nullopt};
  if (primary.handle) {
    if (auto previous = primary.handle->read_text()) {
      primary.text = std::move(*previous);
    } else {
      util::log::debug(kLogTarget, "SmartInsertService: PRIMARY selection held no text before the paste: {}",
                       previous.error());
    }
  }

  // Errors from here on drop the backup without writing it back, because the fallback wants the
  // new text to stay on the clipboard.
  if (auto written = handle.write_text(text); !written) return std::unexpected(written.error());
  if (primary.handle) {
    if (auto written = primary.handle->write_text(text); !written) return std::unexpected(written.error());
  }
  // Posting the keystroke before the clipboard holds the text could paste the old contents. Only
  // the clipboard is read back, not the primary selection.
  if (auto confirmed = confirm_pasteboard(handle, text); !confirmed) return confirmed;
  if (!platform_.accessibility_permission()) {
    return std::unexpected(
        fmt::format("Accessibility permission is missing; cannot post {} event", paste_keystroke_name(keys)));
  }
  if (auto posted = post_paste_keystroke(keys); !posted) return posted;
  // Called before the restore, so the caller's work need not wait for the polling there. It runs
  // on this thread, so a slow callback delays the restore.
  if (on_pasted) on_pasted();

  if (!keep_in_clipboard) {
    if (!backup) {
      util::log::warn(
          kLogTarget,
          "SmartInsertService: Clipboard restore skipped because original clipboard was non-text or unavailable");
    } else {
      restore_clipboard_with_guardrails(handle, text, std::move(*backup), std::move(primary));
    }
  }
  util::log::debug(kLogTarget, "SmartInsertService: ClipboardTransient completed (silent)");
  return {};
}

// Polls until the clipboard reads back as the text. At the limit the last read picks the error:
// unreadable, different contents, or the right text too late.
std::expected<void, std::string> SmartInsertService::confirm_pasteboard(platform::PasteboardHandle& handle,
                                                                        std::string_view text) {
  const auto start = platform_.clock->steady_now();
  const auto limit = static_cast<std::uint64_t>(kConfirmLimit.count());
  for (;;) {
    const std::uint64_t waited = elapsed_ms(start);
    auto current = handle.read_text();
    // A match counts only before the limit: if that were 100 ms, a match at 99 would be accepted
    // and one at 100 reported as a timeout.
    if (current && waited < limit && *current == text) {
      util::log::info(kLogTarget, "SmartInsertService: pre_paste_confirm=ready wait_ms={}", waited);
      util::log::info(kLogTarget, "[stage-timing] clipboard_set->confirm_ready_ms={}", waited);
      return {};
    }
    if (waited >= limit) {
      if (!current) {
        util::log::info(kLogTarget, "SmartInsertService: pre_paste_confirm=clipboard_unavailable wait_ms={} err={}",
                        waited, current.error());
        return std::unexpected("pre-paste clipboard unavailable before hotkey: " + current.error());
      }
      if (*current != text) {
        util::log::info(kLogTarget, "SmartInsertService: pre_paste_confirm=clipboard_overwritten wait_ms={}", waited);
        return std::unexpected(std::string("pre-paste clipboard overwritten before paste hotkey"));
      }
      util::log::info(kLogTarget, "SmartInsertService: pre_paste_confirm=timeout wait_ms={}", waited);
      return std::unexpected(std::string("pre-paste clipboard confirm timed out"));
    }
    // The loop ends by the clock alone if no match comes, so the sleeper and the clock have to
    // advance together.
    platform_.sleeper->sleep_for(kConfirmPollInterval);
  }
}

// Success means that the key events were posted, not that the application has read the clipboard
// yet.
std::expected<void, std::string> SmartInsertService::post_paste_keystroke(PasteKeystroke keys) {
  util::log::info(kLogTarget, "SmartInsertService: Simulating {} via {}", paste_keystroke_name(keys),
                  platform_.key_events->way_name());
  auto source = platform_.key_events->create_source();
  if (!source) return std::unexpected(platform_.key_events->unavailable_reason());
  return source->post_chord(paste_keystroke_modifiers(keys), paste_keystroke_key(keys));
}

// Opens its own handle and leaves the text in place for good. The copied state is shown only after
// the write succeeded.
std::expected<void, std::string> SmartInsertService::execute_copy_only(std::string_view text) {
  auto opened = platform_.pasteboard->open();
  if (!opened) return std::unexpected(opened.error());
  if (auto written = (*opened)->write_text(text); !written) return std::unexpected(written.error());
  util::log::info(kLogTarget, "SmartInsertService: CopyOnly executed -> Triggering notification");
  core::ui_callback::notify_ui_state("copied");
  return {};
}

// Puts the old text back only while the clipboard still holds the inserted text and the earliest
// time has passed. An unreadable clipboard ends the attempt at once, a run of differing reads ends
// it as a change by the user, and the limit ends it in any case.
void SmartInsertService::restore_clipboard_with_guardrails(platform::PasteboardHandle& handle,
                                                           std::string_view inserted, std::string backup,
                                                           SelectionBackup primary) {
  const auto start = platform_.clock->steady_now();
  const auto limit = static_cast<std::uint64_t>(kRestoreLimit.count());
  const auto earliest = static_cast<std::uint64_t>(kRestoreEarliest.count());
  unsigned mismatch_streak = 0;
  for (;;) {
    const std::uint64_t waited = elapsed_ms(start);
    auto current = handle.read_text();
    // Tested before the contents, so even a matching read at the limit restores nothing.
    // kRestoreEarliest therefore has to lie below kRestoreLimit.
    if (waited >= limit) {
      util::log::info(kLogTarget, "SmartInsertService: clipboard_restore=timeout wait_ms={}", waited);
      return;
    }
    if (!current) {
      util::log::info(kLogTarget,
                      "SmartInsertService: clipboard_restore=skipped(user_changed_clipboard) wait_ms={} "
                      "reason=clipboard_unavailable err={}",
                      waited, current.error());
      return;
    }
    if (*current != inserted) {
      // Only differing reads in a row count. If two were required, the reads different, same,
      // different would give 1, 0, 1 and the polling would go on.
      if (mismatch_streak < kRestoreRequiredMismatchStreak) ++mismatch_streak;
      if (mismatch_streak >= kRestoreRequiredMismatchStreak) {
        util::log::info(
            kLogTarget,
            "SmartInsertService: clipboard_restore=skipped(user_changed_clipboard) wait_ms={} mismatch_streak={} "
            "required_streak={}",
            waited, mismatch_streak, kRestoreRequiredMismatchStreak);
        return;
      }
    } else {
      mismatch_streak = 0;
      // Restoring earlier could make an application that is slow to handle the keystroke paste the
      // old text.
      if (waited >= earliest) {
        if (auto restored = handle.write_text(backup)) {
          util::log::info(kLogTarget, "SmartInsertService: clipboard_restore=restored wait_ms={}", waited);
        } else {
          util::log::warn(kLogTarget, "SmartInsertService: Failed to restore clipboard text backup: {}",
                          restored.error());
        }
        // Runs even if the clipboard write above failed, since the two selections are restored
        // independently.
        restore_primary(inserted, primary);
        return;
      }
    }
    platform_.sleeper->sleep_for(kRestorePollInterval);
  }
}

void SmartInsertService::restore_primary(std::string_view inserted, SelectionBackup& primary) {
  // Without a saved text there is nothing to put back, and the inserted text stays in the
  // selection.
  if (!primary.handle || !primary.text) return;
  auto current = primary.handle->read_text();
  // A single differing or failed read is enough to leave the selection alone, with no streak as
  // for the clipboard.
  if (!current || *current != inserted) {
    util::log::info(kLogTarget, "SmartInsertService: primary_restore=skipped(user_changed_selection)");
    return;
  }
  if (auto restored = primary.handle->write_text(*primary.text)) {
    util::log::info(kLogTarget, "SmartInsertService: primary_restore=restored");
  } else {
    util::log::warn(kLogTarget, "SmartInsertService: Failed to restore PRIMARY selection backup: {}", restored.error());
  }
}

}  // namespace corva::delivery
