#include "core/settings_enums.hpp"

#include <array>

#include "util/ascii_case.hpp"

namespace corva::settings {

std::string_view written_text(RecordingMode value) {
  switch (value) {
    case RecordingMode::PushToTalk: return "push_to_talk";
    case RecordingMode::Toggle: return "toggle";
  }
  return "push_to_talk";
}

std::string_view written_text(PasteMethod value) {
  switch (value) {
    case PasteMethod::Smart: return "smart";
    case PasteMethod::CtrlV: return "ctrl_v";
    case PasteMethod::ShiftInsert: return "shift_insert";
    case PasteMethod::Direct: return "direct";
    case PasteMethod::NativeInjection: return "native_injection";
    case PasteMethod::None: return "none";
  }
  return "smart";
}

std::string_view written_text(ClipboardHandling value) {
  switch (value) {
    case ClipboardHandling::DontModify: return "dont_modify";
    case ClipboardHandling::CopyToClipboard: return "copy_to_clipboard";
  }
  return "dont_modify";
}

std::string_view written_text(ModelUnloadTimeout value) {
  switch (value) {
    case ModelUnloadTimeout::Immediately: return "immediately";
    case ModelUnloadTimeout::OneMinute: return "one_minute";
    case ModelUnloadTimeout::FiveMinutes: return "five_minutes";
    case ModelUnloadTimeout::ThirtyMinutes: return "thirty_minutes";
    case ModelUnloadTimeout::Never: return "never";
  }
  return "five_minutes";
}

std::string_view written_text(LogLevel value) {
  switch (value) {
    case LogLevel::Error: return "error";
    case LogLevel::Warn: return "warn";
    case LogLevel::Info: return "info";
    case LogLevel::Debug: return "debug";
  }
  return "info";
}

std::string_view written_text(HardwareAccelerationMode value) {
  switch (value) {
    case HardwareAccelerationMode::Auto: return "auto";
    case HardwareAccelerationMode::CpuOnly: return "cpu_only";
  }
  return "auto";
}

std::string_view written_text(TextPostProcessingMethod value) {
  switch (value) {
    case TextPostProcessingMethod::Auto: return "auto";
    case TextPostProcessingMethod::Nlprule: return "nlprule";
    case TextPostProcessingMethod::Regex: return "regex";
  }
  return "auto";
}

std::string_view written_text(WhisperModel value) {
  switch (value) {
    case WhisperModel::Small: return "small";
    case WhisperModel::Turbo: return "turbo";
  }
  return "small";
}

std::string_view written_text(OverlayPosition::Kind value) {
  switch (value) {
    case OverlayPosition::Kind::Center: return "center";
    case OverlayPosition::Kind::TopCenter: return "top_center";
    case OverlayPosition::Kind::BottomCenter: return "bottom_center";
    case OverlayPosition::Kind::Custom: return "custom";
  }
  return "center";
}

std::string_view debug_name(RecordingMode value) {
  return value == RecordingMode::Toggle ? "Toggle" : "PushToTalk";
}

std::string_view debug_name(PasteMethod value) {
  switch (value) {
    case PasteMethod::Smart: return "Smart";
    case PasteMethod::CtrlV: return "CtrlV";
    case PasteMethod::ShiftInsert: return "ShiftInsert";
    case PasteMethod::Direct: return "Direct";
    case PasteMethod::NativeInjection: return "NativeInjection";
    case PasteMethod::None: return "None";
  }
  return "Smart";
}

std::string_view debug_name(ClipboardHandling value) {
  return value == ClipboardHandling::CopyToClipboard ? "CopyToClipboard" : "DontModify";
}

std::string_view debug_name(LogLevel value) {
  switch (value) {
    case LogLevel::Error: return "Error";
    case LogLevel::Warn: return "Warn";
    case LogLevel::Info: return "Info";
    case LogLevel::Debug: return "Debug";
  }
  return "Info";
}

std::string_view debug_name(HardwareAccelerationMode value) {
  return value == HardwareAccelerationMode::CpuOnly ? "CpuOnly" : "Auto";
}

std::string_view debug_name(WhisperModel value) { return value == WhisperModel::Turbo ? "Turbo" : "Small"; }

namespace whisper_model {
namespace {

constexpr std::array<std::string_view, 4> kSmallFiles = {
    "ggml-small-q5_1.bin", "small-q5_1.gguf", "ggml-small-q5_1.gguf", "small-q5_1.bin"};
constexpr std::array<std::string_view, 1> kTurboFiles = {"ggml-large-v3-turbo-q5_0.bin"};

using util::equals_ignoring_ascii_case;

}  // namespace

std::span<const std::string_view> file_names(WhisperModel model) {
  if (model == WhisperModel::Turbo) return kTurboFiles;
  return kSmallFiles;
}

bool matches_filename(WhisperModel model, std::string_view name) {
  for (std::string_view candidate : file_names(model)) {
    if (equals_ignoring_ascii_case(candidate, name)) return true;
  }
  return false;
}

std::optional<WhisperModel> from_filename(std::string_view name) {
  for (WhisperModel model : {WhisperModel::Small, WhisperModel::Turbo}) {
    if (matches_filename(model, name)) return model;
  }
  return std::nullopt;
}

}  // namespace whisper_model

}  // namespace corva::settings
