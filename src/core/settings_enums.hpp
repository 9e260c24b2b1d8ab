#pragma once
// The enumerations of the settings record: their written (JSON) texts, debug names and the
// model file-name list.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corva::settings {

enum class RecordingMode { PushToTalk, Toggle };
enum class PasteMethod { Smart, CtrlV, ShiftInsert, Direct, NativeInjection, None };
enum class ClipboardHandling { DontModify, CopyToClipboard };
enum class ModelUnloadTimeout { Immediately, OneMinute, FiveMinutes, ThirtyMinutes, Never };
enum class LogLevel { Error, Warn, Info, Debug };
enum class HardwareAccelerationMode { Auto, CpuOnly };
enum class TextPostProcessingMethod { Auto, Nlprule, Regex };
enum class WhisperModel { Small, Turbo };

// Center, TopCenter, BottomCenter, or Custom with signed coordinates. Build it with the
// named constructors so that the unit positions always carry (0, 0).
struct OverlayPosition {
  enum class Kind { Center, TopCenter, BottomCenter, Custom };

  Kind kind = Kind::Center;
  std::int32_t x = 0;
  std::int32_t y = 0;

  static constexpr OverlayPosition center() { return {Kind::Center, 0, 0}; }
  static constexpr OverlayPosition top_center() { return {Kind::TopCenter, 0, 0}; }
  static constexpr OverlayPosition bottom_center() { return {Kind::BottomCenter, 0, 0}; }
  static constexpr OverlayPosition custom(std::int32_t x, std::int32_t y) { return {Kind::Custom, x, y}; }

  constexpr bool is_custom() const { return kind == Kind::Custom; }
  bool operator==(const OverlayPosition&) const = default;
};

// Written texts, as they stand in the JSON form. `Custom` has no text of its own
// (it is written as an object); `written_text` returns "custom" for it.
std::string_view written_text(RecordingMode value);
std::string_view written_text(PasteMethod value);
std::string_view written_text(ClipboardHandling value);
std::string_view written_text(ModelUnloadTimeout value);
std::string_view written_text(LogLevel value);
std::string_view written_text(HardwareAccelerationMode value);
std::string_view written_text(TextPostProcessingMethod value);
std::string_view written_text(WhisperModel value);
std::string_view written_text(OverlayPosition::Kind value);

// Variant names ("PushToTalk", "CtrlV", "CpuOnly", ...), used in log lines and replies.
std::string_view debug_name(RecordingMode value);
std::string_view debug_name(PasteMethod value);
std::string_view debug_name(ClipboardHandling value);
std::string_view debug_name(LogLevel value);
std::string_view debug_name(HardwareAccelerationMode value);
std::string_view debug_name(WhisperModel value);

namespace whisper_model {

// The model's file names in the order the model search tries them.
std::span<const std::string_view> file_names(WhisperModel model);

// The model one of whose file names equals `name`, ignoring ASCII case only; the whole name
// must match (no folder part, no trimming).
std::optional<WhisperModel> from_filename(std::string_view name);

bool matches_filename(WhisperModel model, std::string_view name);

}  // namespace whisper_model

}  // namespace corva::settings
