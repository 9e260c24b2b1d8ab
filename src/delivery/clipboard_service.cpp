/*
 * Delivers transcribed text, either pasted through smart insertion or left on the pasteboard, and
 * keeps the paste settings that decide which. create opens the pasteboard handle before the
 * service exists, initialize then replaces the default paste settings, and on_settings_changed
 * applies later changes. process_transcription reads that state on each call and uses write_own
 * for its plain writes, including the fallback when insertion fails. ClipboardWriter is separate:
 * it writes text unchanged and follows no settings.
 */
#include "delivery/clipboard_service.hpp"

#include "core/settings.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace corva::delivery {
namespace {

constexpr std::string_view kLogTarget = "corva::clipboard";

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

// These are the methods for which chain_for in the advanced paste manager gives a non-empty chain;
// the two lists must change together.
bool needs_advanced_manager(core::PasteMethod method) {
  using core::PasteMethod;
  return method == PasteMethod::ShiftInsert || method == PasteMethod::Direct || method == PasteMethod::NativeInjection;
}

// The text plus one separating space, unless it is empty or already ends in white space.
std::string with_separating_space(std::string_view text) {
  std::string output(text);
  // Equal sizes mean that trimming removed nothing: "Hi" stays at 2 characters and gets the space,
  // while "Hi" plus a newline is trimmed from 3 to 2 and is left as it is.
  if (!text.empty() && util::trim_end(text).size() == text.size()) output += ' ';
  return output;
}

}  // namespace

std::string_view insert_result_name(InsertResult result) {
  return result == InsertResult::Pasted ? "Pasted" : "Copied";
}

core::Result<std::unique_ptr<ClipboardService>> ClipboardService::create(bool auto_paste, DeliveryPlatform platform) {
  util::log::debug(kLogTarget, "Initializing ClipboardService with auto_paste={}", bool_text(auto_paste));
  auto handle = platform.pasteboard->open();
  if (!handle) {
    return std::unexpected(core::CorvaError::platform("Failed to initialize clipboard: " + handle.error()));
  }
  // The constructor is private, so std::make_unique cannot be used here. The handle has to be
  // opened first because platform is moved away in this call.
  return std::unique_ptr<ClipboardService>(new ClipboardService(auto_paste, std::move(platform), std::move(*handle)));
}

ClipboardService::ClipboardService(bool auto_paste, DeliveryPlatform platform,
                                   std::unique_ptr<platform::PasteboardHandle> handle)
    : pasteboard_(std::move(handle)), auto_paste_(auto_paste), smart_insert_(std::move(platform)) {}

core::Result<> ClipboardService::initialize(const core::AppSettings& settings) {
  util::log::info(kLogTarget, "{} initializing with settings", name());
  paste_method_ = settings.paste_method;
  util::log::debug(kLogTarget, "  paste_method: {}", core::debug_name(paste_method_));
  clipboard_handling_ = settings.clipboard_handling;
  util::log::debug(kLogTarget, "  clipboard_handling: {}", core::debug_name(clipboard_handling_));
  auto_paste_ = settings.auto_paste;
  util::log::debug(kLogTarget, "  auto_paste: {}", bool_text(auto_paste_));
  if (needs_advanced_manager(paste_method_)) {
    advanced_.emplace(paste_method_);
    util::log::debug(kLogTarget, "  AdvancedPasteManager initialized for {}", core::debug_name(paste_method_));
  } else {
    advanced_.reset();
  }
  util::log::info(kLogTarget, "{} initialized successfully", name());
  return {};
}

core::Result<> ClipboardService::start() {
  running_ = true;
  util::log::debug(kLogTarget, "{} start() called (no-op for clipboard service)", name());
  return {};
}

core::Result<> ClipboardService::stop() {
  running_ = false;
  util::log::debug(kLogTarget, "{} stop() called (no-op for clipboard service)", name());
  return {};
}

core::Result<> ClipboardService::on_settings_changed(const core::AppSettings& settings) {
  util::log::info(kLogTarget, "{} configuration updated", name());
  // Each field is compared first, so passing the same settings twice changes nothing and keeps the
  // existing manager.
  if (settings.paste_method != paste_method_) {
    util::log::debug(kLogTarget, "  paste_method changed: {} -> {}", core::debug_name(paste_method_),
                     core::debug_name(settings.paste_method));
    // Assigned only after the log line above, which still needs the old value;
    // needs_advanced_manager below must see the new one.
    paste_method_ = settings.paste_method;
    if (needs_advanced_manager(paste_method_)) {
      advanced_.emplace(paste_method_);
      util::log::debug(kLogTarget, "  AdvancedPasteManager reinitialized for {}", core::debug_name(paste_method_));
    } else {
      advanced_.reset();
      util::log::debug(kLogTarget, "  AdvancedPasteManager disabled");
    }
  }
  if (settings.clipboard_handling != clipboard_handling_) {
    util::log::debug(kLogTarget, "  clipboard_handling changed: {} -> {}", core::debug_name(clipboard_handling_),
                     core::debug_name(settings.clipboard_handling));
    clipboard_handling_ = settings.clipboard_handling;
  }
  if (settings.auto_paste != auto_paste_) {
    util::log::debug(kLogTarget, "  auto_paste changed: {} -> {}", bool_text(auto_paste_),
                     bool_text(settings.auto_paste));
    auto_paste_ = settings.auto_paste;
  }
  return {};
}

core::Result<> ClipboardService::write_own(std::string_view text) {
  if (auto written = pasteboard_->write_text(text); !written) {
    return std::unexpected(core::CorvaError::platform(written.error()));
  }
  return {};
}

core::Result<InsertResult> ClipboardService::process_transcription(std::string_view text,
                                                                   const std::function<void()>& on_pasted) {
  const std::string output = with_separating_space(text);
  util::log::info(kLogTarget,
                  "Processing transcription (input length: {} chars, output length: {} chars, paste_method: {}, "
                  "clipboard_handling: {})",
                  util::char_count(text), util::char_count(output), core::debug_name(paste_method_),
                  core::debug_name(clipboard_handling_));

  if (paste_method_ == core::PasteMethod::None) {
    // None skips smart insertion, so on_pasted does not run; the text, with its added space, is
    // only placed on the pasteboard.
    if (auto written = write_own(output); !written) return std::unexpected(std::move(written.error()));
    return InsertResult::Copied;
  }

  const bool keep_in_clipboard = clipboard_handling_ == core::ClipboardHandling::CopyToClipboard;
  auto tier = smart_insert_.insert_text_with_method(output, paste_method_, keep_in_clipboard, on_pasted);
  // A failed insertion still leaves the text on the pasteboard for a manual paste; the caller sees
  // an error only if this write fails too.
  if (!tier) {
    util::log::error(kLogTarget, "Smart Insert failed: {}", tier.error());
    if (auto written = write_own(output); !written) return std::unexpected(std::move(written.error()));
    return InsertResult::Copied;
  }
  // A copy-only outcome is reported as Copied and skips the write below, even when
  // keep_in_clipboard is set.
  if (*tier == InsertionTier::CopyOnly) return InsertResult::Copied;
  if (keep_in_clipboard) {
    // Written after insertion has returned, so this is the last pasteboard write of the call. A
    // failure is returned as an error although the insertion has already happened.
    if (auto written = write_own(output); !written) return std::unexpected(std::move(written.error()));
  }
  return InsertResult::Pasted;
}

std::expected<ClipboardWriter, std::string> ClipboardWriter::create(platform::Pasteboard& pasteboard) {
  auto handle = pasteboard.open();
  if (!handle) return std::unexpected(handle.error());
  return ClipboardWriter(std::move(*handle));
}

// handle_ is null once the writer has been moved from, so write must be called on the writer that
// now owns the handle.
std::expected<void, std::string> ClipboardWriter::write(std::string_view text) { return handle_->write_text(text); }

}  // namespace corva::delivery
