#pragma once
// The clipboard service: delivers a finished transcription with a separating space, through
// smart insertion or a plain pasteboard write as the paste settings say. Also the bare
// pasteboard writer of the tray menu.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/service.hpp"
#include "core/settings_enums.hpp"
#include "delivery/clipboard_service_advanced.hpp"
#include "delivery/delivery_platform.hpp"
#include "delivery/smart_insertion.hpp"

namespace corva::delivery {

enum class InsertResult { Pasted, Copied };

std::string_view insert_result_name(InsertResult result);

class ClipboardService final : public core::Service {
 public:
  // Opens the pasteboard; fails with a platform error when it cannot.
  [[nodiscard]] static core::Result<std::unique_ptr<ClipboardService>> create(bool auto_paste,
                                                                              DeliveryPlatform platform);

  // `on_pasted` runs once a paste keystroke has delivered the text, before the pasteboard is put back.
  [[nodiscard]] core::Result<InsertResult> process_transcription(std::string_view text,
                                                                 const std::function<void()>& on_pasted = {});

  std::string_view name() const override { return "ClipboardService"; }
  [[nodiscard]] core::Result<> initialize(const core::AppSettings& settings) override;
  [[nodiscard]] core::Result<> start() override;
  [[nodiscard]] core::Result<> stop() override;
  [[nodiscard]] core::Result<> on_settings_changed(const core::AppSettings& settings) override;
  bool is_running() const override { return running_; }

  core::PasteMethod paste_method() const { return paste_method_; }
  core::ClipboardHandling clipboard_handling() const { return clipboard_handling_; }
  bool auto_paste() const { return auto_paste_; }
  [[nodiscard]] const std::optional<AdvancedPasteManager>& advanced_paste_manager() const { return advanced_; }

 private:
  ClipboardService(bool auto_paste, DeliveryPlatform platform, std::unique_ptr<platform::PasteboardHandle> handle);

  [[nodiscard]] core::Result<> write_own(std::string_view text);

  std::optional<AdvancedPasteManager> advanced_;
  std::unique_ptr<platform::PasteboardHandle> pasteboard_;
  bool auto_paste_;
  bool running_ = false;
  core::ClipboardHandling clipboard_handling_ = core::ClipboardHandling::DontModify;
  core::PasteMethod paste_method_ = core::PasteMethod::Smart;
  SmartInsertService smart_insert_;
};

// One open pasteboard handle for a single plain-text write.
class ClipboardWriter {
 public:
  [[nodiscard]] static std::expected<ClipboardWriter, std::string> create(platform::Pasteboard& pasteboard);
  [[nodiscard]] std::expected<void, std::string> write(std::string_view text);

 private:
  explicit ClipboardWriter(std::unique_ptr<platform::PasteboardHandle> handle) : handle_(std::move(handle)) {}
  std::unique_ptr<platform::PasteboardHandle> handle_;
};

}  // namespace corva::delivery
