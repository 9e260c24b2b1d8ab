/*
 * Turns the whole settings record into JSON, as a value or as text. Small helpers shape the fields
 * that need converting, such as optionals, floats, enumerations and the overlay position, and
 * to_json places each field under its key. Both text functions go through to_json, so they hold
 * the same content and differ only in layout.
 */
#include <optional>

#include "core/settings_json.hpp"
#include "util/numeric.hpp"

namespace corva::core {
namespace {

using Json = nlohmann::ordered_json;

// An absent value is written as null and its key stays in the object; read_optional_text turns
// that null back into an absent value.
Json optional_text(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

// Floats are carried as the double whose shortest digits are the f32's shortest digits, so
// 0.7f is written 0.7 and 28.0f is written 28.0.
Json f32(float value) { return util::f32_to_f64_shortest(value); }

// A fixed kind becomes a bare string and its coordinates are not written. A custom one at 10, 20
// becomes {"custom": {"x": 10, "y": 20}}.
Json overlay_position(const OverlayPosition& position) {
  if (!position.is_custom()) return std::string(written_text(position.kind));
  Json coordinates = Json::object();
  coordinates["x"] = position.x;
  coordinates["y"] = position.y;
  Json wrapper = Json::object();
  wrapper["custom"] = std::move(coordinates);
  return wrapper;
}

Json text_list(const std::vector<std::string>& words) {
  // Started as an array because a default Json is null; an empty list must come out as [], which
  // read_text_list accepts, while it refuses null.
  Json list = Json::array();
  for (const auto& word : words) list.push_back(word);
  return list;
}

std::string enum_text(auto value) { return std::string(written_text(value)); }

// Strings that are not valid UTF-8 cannot come from the readers; should one get in, it is
// written with U+FFFD in place of the invalid bytes rather than failing the write.
constexpr auto kInvalidUtf8 = Json::error_handler_t::replace;

}  // namespace

// The ordered JSON type keeps insertion order, so the order of these assignments is the order of
// the members in the text.
Json to_json(const AppSettings& s) {
  Json j = Json::object();
  j["hotkey"] = s.hotkey;
  j["recording_mode"] = enum_text(s.recording_mode);
  j["selected_microphone"] = optional_text(s.selected_microphone);
  j["model_path"] = optional_text(s.model_path);
  j["selected_model"] = enum_text(s.selected_model);
  j["auto_paste"] = s.auto_paste;
  j["paste_method"] = enum_text(s.paste_method);
  j["clipboard_handling"] = enum_text(s.clipboard_handling);
  j["model_unload_timeout"] = enum_text(s.model_unload_timeout);
  j["selected_language"] = s.selected_language;
  j["audio_feedback"] = s.audio_feedback;
  j["audio_feedback_volume"] = f32(s.audio_feedback_volume);
  j["selected_output_device"] = optional_text(s.selected_output_device);
  j["onboarding_completed"] = s.onboarding_completed;
  j["autostart"] = s.autostart;
  j["start_hidden"] = s.start_hidden;
  j["show_overlay"] = s.show_overlay;
  j["check_updates"] = s.check_updates;
  j["overlay_position"] = overlay_position(s.overlay_position);
  j["history_retention_days"] = s.history_retention_days;
  j["logging_level"] = enum_text(s.logging_level);
  j["hardware_acceleration_mode"] = enum_text(s.hardware_acceleration_mode);
  j["whisper_no_timestamps"] = s.whisper_no_timestamps;
  j["whisper_metal_flash_attn"] = s.whisper_metal_flash_attn;
  j["mute_while_recording"] = s.mute_while_recording;
  j["silence_gate_level"] = f32(s.silence_gate_level);
  j["always_on_microphone"] = s.always_on_microphone;
  j["clamshell_microphone"] = optional_text(s.clamshell_microphone);
  j["context_awareness_enabled"] = s.context_awareness_enabled;
  j["custom_words"] = text_list(s.custom_words);
  j["text_post_processing_enabled"] = s.text_post_processing_enabled;
  j["text_post_processing_method"] = enum_text(s.text_post_processing_method);
  j["lite_mode"] = s.lite_mode;
  return j;
}

std::string to_json_text(const AppSettings& settings) { return to_json(settings).dump(-1, ' ', false, kInvalidUtf8); }

// Same as the compact form, but with one member per line and two spaces per level.
std::string to_pretty_json_text(const AppSettings& settings) {
  return to_json(settings).dump(2, ' ', false, kInvalidUtf8);
}

}  // namespace corva::core
