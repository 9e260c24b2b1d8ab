#pragma once
// Readers of single settings values from JSON, one per value type of the record, with the
// tolerance rules of each. Internal to the settings readers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings_enums.hpp"

namespace corva::core::json_values {

using Json = nlohmann::ordered_json;
template <class T>
using Read = std::expected<T, std::string>;

// "invalid type: <what the value is>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);

[[nodiscard]] Read<std::string> read_text(const Json& value);
[[nodiscard]] Read<std::optional<std::string>> read_optional_text(const Json& value);
[[nodiscard]] Read<bool> read_bool(const Json& value);
[[nodiscard]] Read<float> read_f32(const Json& value);
[[nodiscard]] Read<std::uint32_t> read_u32(const Json& value);
[[nodiscard]] Read<std::int32_t> read_i32(const Json& value);
[[nodiscard]] Read<std::vector<std::string>> read_text_list(const Json& value);

// Lenient enumerations: lower-cased aliases; the two method readers never fail on a string.
[[nodiscard]] Read<RecordingMode> read_recording_mode(const Json& value);
[[nodiscard]] Read<PasteMethod> read_paste_method(const Json& value);
[[nodiscard]] Read<TextPostProcessingMethod> read_text_post_processing_method(const Json& value);

// Strict enumerations: the exact written text, or the one-member object {"text": null}.
[[nodiscard]] Read<WhisperModel> read_whisper_model(const Json& value);
[[nodiscard]] Read<ClipboardHandling> read_clipboard_handling(const Json& value);
[[nodiscard]] Read<ModelUnloadTimeout> read_model_unload_timeout(const Json& value);
[[nodiscard]] Read<LogLevel> read_log_level(const Json& value);
[[nodiscard]] Read<HardwareAccelerationMode> read_hardware_acceleration_mode(const Json& value);
[[nodiscard]] Read<OverlayPosition> read_overlay_position(const Json& value);

}  // namespace corva::core::json_values
