#pragma once
// The enumerations of the settings record: their written (JSON) texts, debug names and the
// model file-name list.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corva::core {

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

// Every spelling of an enumeration's values: the written (JSON) text and the variant name. One
// table per enumeration, in declaration order; the reader and the writer both use it.
template <class E>
struct Spelling {
  E value;
  std::string_view written;
  std::string_view debug;
};

template <class E>
struct Spellings;  // `table`: the enumeration's spellings

template <>
struct Spellings<RecordingMode> {
  static constexpr std::array<Spelling<RecordingMode>, 2> table{{
      {RecordingMode::PushToTalk, "push_to_talk", "PushToTalk"},
      {RecordingMode::Toggle, "toggle", "Toggle"},
  }};
};
template <>
struct Spellings<PasteMethod> {
  static constexpr std::array<Spelling<PasteMethod>, 6> table{{
      {PasteMethod::Smart, "smart", "Smart"},
      {PasteMethod::CtrlV, "ctrl_v", "CtrlV"},
      {PasteMethod::ShiftInsert, "shift_insert", "ShiftInsert"},
      {PasteMethod::Direct, "direct", "Direct"},
      {PasteMethod::NativeInjection, "native_injection", "NativeInjection"},
      {PasteMethod::None, "none", "None"},
  }};
};
template <>
struct Spellings<ClipboardHandling> {
  static constexpr std::array<Spelling<ClipboardHandling>, 2> table{{
      {ClipboardHandling::DontModify, "dont_modify", "DontModify"},
      {ClipboardHandling::CopyToClipboard, "copy_to_clipboard", "CopyToClipboard"},
  }};
};
template <>
struct Spellings<ModelUnloadTimeout> {
  static constexpr std::array<Spelling<ModelUnloadTimeout>, 5> table{{
      {ModelUnloadTimeout::Immediately, "immediately", "Immediately"},
      {ModelUnloadTimeout::OneMinute, "one_minute", "OneMinute"},
      {ModelUnloadTimeout::FiveMinutes, "five_minutes", "FiveMinutes"},
      {ModelUnloadTimeout::ThirtyMinutes, "thirty_minutes", "ThirtyMinutes"},
      {ModelUnloadTimeout::Never, "never", "Never"},
  }};
};
template <>
struct Spellings<LogLevel> {
  static constexpr std::array<Spelling<LogLevel>, 4> table{{
      {LogLevel::Error, "error", "Error"},
      {LogLevel::Warn, "warn", "Warn"},
      {LogLevel::Info, "info", "Info"},
      {LogLevel::Debug, "debug", "Debug"},
  }};
};
template <>
struct Spellings<HardwareAccelerationMode> {
  static constexpr std::array<Spelling<HardwareAccelerationMode>, 2> table{{
      {HardwareAccelerationMode::Auto, "auto", "Auto"},
      {HardwareAccelerationMode::CpuOnly, "cpu_only", "CpuOnly"},
  }};
};
template <>
struct Spellings<TextPostProcessingMethod> {
  static constexpr std::array<Spelling<TextPostProcessingMethod>, 3> table{{
      {TextPostProcessingMethod::Auto, "auto", "Auto"},
      {TextPostProcessingMethod::Nlprule, "nlprule", "Nlprule"},
      {TextPostProcessingMethod::Regex, "regex", "Regex"},
  }};
};
template <>
struct Spellings<WhisperModel> {
  static constexpr std::array<Spelling<WhisperModel>, 2> table{{
      {WhisperModel::Small, "small", "Small"},
      {WhisperModel::Turbo, "turbo", "Turbo"},
  }};
};
// `Custom` is written as an object; its "custom" stands in the table for the reader's error texts.
template <>
struct Spellings<OverlayPosition::Kind> {
  static constexpr std::array<Spelling<OverlayPosition::Kind>, 4> table{{
      {OverlayPosition::Kind::Center, "center", "Center"},
      {OverlayPosition::Kind::TopCenter, "top_center", "TopCenter"},
      {OverlayPosition::Kind::BottomCenter, "bottom_center", "BottomCenter"},
      {OverlayPosition::Kind::Custom, "custom", "Custom"},
  }};
};

// The spelling of `value` (the first entry for a value outside the enumeration).
template <class E>
constexpr const Spelling<E>& spelling_of(E value) {
  for (const auto& spelling : Spellings<E>::table)
    if (spelling.value == value) return spelling;
  return Spellings<E>::table.front();
}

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
[[nodiscard]] std::optional<WhisperModel> from_filename(std::string_view name);

bool matches_filename(WhisperModel model, std::string_view name);

}  // namespace whisper_model

}  // namespace corva::core
