/*
 * Looks the key up in a static table of functions, each of which checks the JSON value for its key
 * and writes the matching fields of a settings record. Builders such as `boolean` and
 * `enumeration` make these functions from a key and a member pointer; keys with rules of their own
 * have a hand-written one. The chosen function works on a copy of the record, and the caller's
 * record is replaced only after it succeeds.
 */
#include "commands/setting_update.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

#include "commands/model_catalogue.hpp"
#include "util/unicode.hpp"

namespace corva::commands {
namespace {

using core::AppSettings;
using Json = platform::PageJson;
using Applied = std::expected<void, std::string>;
using Apply = std::function<Applied(AppSettings&, const Json&)>;

std::unexpected<std::string> wrong_type(std::string_view key) {
  return std::unexpected("Invalid value type for " + std::string(key));
}

// The returned function keeps only a view of `key`, used for the error text, so callers must pass
// text that outlives it, such as the literals in `key_table`. The same holds for the other
// builders. JSON null, 0 and "true" are refused here; only a real boolean passes.
Apply boolean(std::string_view key, bool AppSettings::*field) {
  return [key, field](AppSettings& s, const Json& value) -> Applied {
    if (!value.is_boolean()) return wrong_type(key);
    s.*field = value.get<bool>();
    return {};
  };
}

// `lite_mode` and `start_hidden` always change together.
Apply hidden_start(std::string_view key) {
  // Two keys, `lite_mode` and `start_hidden`, are built from this; `key` only decides which name
  // the error text shows.
  return [key](AppSettings& s, const Json& value) -> Applied {
    if (!value.is_boolean()) return wrong_type(key);
    s.lite_mode = s.start_hidden = value.get<bool>();
    return {};
  };
}

// Null clears the field, which is how a page withdraws an earlier choice. An empty string is not
// null and is stored as a present, empty text.
Apply optional_text(std::string_view key, std::optional<std::string> AppSettings::*field) {
  return [key, field](AppSettings& s, const Json& value) -> Applied {
    if (value.is_null()) {
      (s.*field).reset();
    } else if (value.is_string()) {
      s.*field = value.get<std::string>();
    } else {
      return wrong_type(key);
    }
    return {};
  };
}

Applied apply_hotkey(AppSettings& s, const Json& value) {
  if (!value.is_string()) return wrong_type("hotkey");
  const auto& text = value.get_ref<const std::string&>();
  // Trimming serves the emptiness test alone: a text of three spaces is refused, while " F8 " is
  // stored with its spaces.
  if (util::trim(text).empty()) return std::unexpected(std::string("Hotkey cannot be empty"));
  s.hotkey = text;
  return {};
}

// Null is refused here, unlike in `apply_model_path`, and the text is stored as given, without a
// check against a list of languages.
Applied apply_language(AppSettings& s, const Json& value) {
  if (!value.is_string()) return wrong_type("selected_language");
  s.selected_language = value.get<std::string>();
  return {};
}

// Null clears the path and leaves `selected_model` as it was.
Applied apply_model_path(AppSettings& s, const Json& value) {
  if (value.is_null()) {
    s.model_path.reset();
    return {};
  }
  if (!value.is_string()) return wrong_type("model_path");
  s.model_path = value.get<std::string>();
  // A path that belongs to a known model also selects that model, so the two fields agree. For any
  // other path the new path is kept and `selected_model` does not change.
  if (auto model = model_of_path(*s.model_path)) s.selected_model = *model;
  return {};
}

// A finite number within [low, high], kept as a 32-bit float.
Apply bounded_float(std::string_view key, float AppSettings::*field, double low, double high, std::string range_text) {
  // The bounds and the error text are captured by value, since the function stays in the table
  // long after this call has returned.
  return [key, field, low, high, range_text](AppSettings& s, const Json& value) -> Applied {
    if (!value.is_number()) return wrong_type(key);
    const double number = value.get<double>();
    // NaN compares false with both bounds and would pass the range test, hence the separate finite
    // check. The bounds themselves are allowed: with 0 and 100, both ends pass and 100.5 gets the
    // range text.
    if (!std::isfinite(number) || number < low || number > high) return std::unexpected(range_text);
    // Narrowed only after the range test on the double. With a high bound of 1.0, the value
    // 1.00000001 is refused although it would round to 1.0 as a float.
    s.*field = static_cast<float>(number);
    return {};
  };
}

Applied apply_retention_days(AppSettings& s, const Json& value) {
  // The JSON library stores integers as either signed or unsigned, so both kinds are accepted when
  // not negative. A value of -1 or 30.0 therefore gets the type text, while 0 and 366 get the
  // range text.
  const bool non_negative_integer =
      value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (!non_negative_integer) return wrong_type("history_retention_days");
  // Read at full width so that the range test sees the whole number. Cut to 32 bits first,
  // 4294967326 would turn into 30 and pass.
  const auto days = value.get<std::uint64_t>();
  if (days < 1 || days > 365) return std::unexpected(std::string("history_retention_days must be between 1 and 365"));
  s.history_retention_days = static_cast<std::uint32_t>(days);
  return {};
}

// A text enumeration, matched after lower-casing: the written spelling, or (when
// `underscore_free` is set) the same without underscores.
template <class E, std::size_t N>
Apply enumeration(std::string_view key, E AppSettings::*field, std::array<E, N> values, std::string failure_prefix,
                  bool underscore_free = true) {
  // The values and the prefix are copied into the returned function. The error text quotes the
  // page's own spelling, not the lower-cased one.
  return [=](AppSettings& s, const Json& value) -> Applied {
    if (!value.is_string()) return wrong_type(key);
    const auto& text = value.get_ref<const std::string&>();
    const std::string lowered = util::to_lower(text);
    // Only the listed values can be chosen, so a new enumerator must also be added to its row in
    // `key_table`. The written form has to be lower case, because it is compared with lowered
    // text. For a written form "a_b", the inputs "A_B" and "ab" both match.
    for (E candidate : values) {
      const std::string written(core::written_text(candidate));
      std::string compact = written;
      std::erase(compact, '_');
      if (lowered == written || (underscore_free && lowered == compact)) {
        s.*field = candidate;
        return {};
      }
    }
    return std::unexpected(failure_prefix + text);
  };
}

// A JSON integer of the signed 64-bit range.
std::optional<std::int64_t> signed_integer(const Json& object, const char* member) {
  // A missing member, a fraction such as 10.0 and a number stored as text all end as nullopt, so
  // the caller has one failure to handle.
  const auto found = object.find(member);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) {
    const auto n = found->get<std::uint64_t>();
    // From 9223372036854775808 upwards the value has no signed 64-bit form; the cast below would
    // turn it negative.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (found->is_number_integer()) return found->get<std::int64_t>();
  return std::nullopt;
}

// The low 32 bits of the value, as a signed number.
std::int32_t low_32_bits(std::int64_t value) {
  // Large values wrap and do not fail: 4294967301 becomes 5, and 2147483648 becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// A text picks one of the three fixed places; an object gives a custom one and needs both `x` and
// `y` as integers. {"x": 10} and {"x": 10, "y": 2.5} both get the format text, and other members
// are ignored.
Applied apply_overlay_position(AppSettings& s, const Json& value) {
  using core::OverlayPosition;
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const std::string lowered = util::to_lower(text);
    // Compared with the written form only, so a spelling without underscores is not accepted as it
    // is in `enumeration`.
    for (auto position : {OverlayPosition::center(), OverlayPosition::top_center(), OverlayPosition::bottom_center()}) {
      if (lowered == core::written_text(position.kind)) {
        s.overlay_position = position;
        return {};
      }
    }
    return std::unexpected("Invalid overlay position: " + text);
  }
  if (!value.is_object()) return wrong_type("overlay_position");
  const auto x = signed_integer(value, "x");
  const auto y = signed_integer(value, "y");
  if (!x || !y) return std::unexpected(std::string("Invalid custom overlay position format"));
  s.overlay_position = OverlayPosition::custom(low_32_bits(*x), low_32_bits(*y));
  return {};
}

using core::ClipboardHandling;
using core::HardwareAccelerationMode;
using core::LogLevel;
using core::ModelUnloadTimeout;
using core::PasteMethod;
using core::RecordingMode;

// Built on the first call and then only read; C++ makes the initialisation of a local static
// thread-safe. Rows made by a builder name the key twice, once for the lookup and once for the
// error text, and the two must agree.
const std::unordered_map<std::string_view, Apply>& key_table() {
  static const std::unordered_map<std::string_view, Apply> table{
      {"hotkey", apply_hotkey},
      {"autostart", boolean("autostart", &AppSettings::autostart)},
      {"lite_mode", hidden_start("lite_mode")},
      {"auto_paste", boolean("auto_paste", &AppSettings::auto_paste)},
      {"model_path", apply_model_path},
      {"start_hidden", hidden_start("start_hidden")},
      {"show_overlay", boolean("show_overlay", &AppSettings::show_overlay)},
      {"paste_method", enumeration("paste_method", &AppSettings::paste_method,
                                   std::array{PasteMethod::Smart, PasteMethod::CtrlV, PasteMethod::ShiftInsert,
                                              PasteMethod::Direct, PasteMethod::NativeInjection, PasteMethod::None},
                                   "Invalid paste method: ")},
      {"check_updates", boolean("check_updates", &AppSettings::check_updates)},
      {"logging_level", enumeration("logging_level", &AppSettings::logging_level,
                                    std::array{LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug},
                                    "Invalid logging level: ")},
      {"audio_feedback", boolean("audio_feedback", &AppSettings::audio_feedback)},
      {"recording_mode",
       enumeration("recording_mode", &AppSettings::recording_mode,
                   std::array{RecordingMode::PushToTalk, RecordingMode::Toggle}, "Invalid recording mode: ")},
      {"overlay_position", apply_overlay_position},
      {"selected_language", apply_language},
      {"silence_gate_level", bounded_float("silence_gate_level", &AppSettings::silence_gate_level, 0.0, 100.0,
                                           "silence_gate_level must be between 0 and 100")},
      {"clipboard_handling", enumeration("clipboard_handling", &AppSettings::clipboard_handling,
                                         std::array{ClipboardHandling::DontModify, ClipboardHandling::CopyToClipboard},
                                         "Invalid clipboard handling: ")},
      {"selected_microphone", optional_text("selected_microphone", &AppSettings::selected_microphone)},
      {"mute_while_recording", boolean("mute_while_recording", &AppSettings::mute_while_recording)},
      {"always_on_microphone", boolean("always_on_microphone", &AppSettings::always_on_microphone)},
      {"onboarding_completed", boolean("onboarding_completed", &AppSettings::onboarding_completed)},
      {"model_unload_timeout", enumeration("model_unload_timeout", &AppSettings::model_unload_timeout,
                                           std::array{ModelUnloadTimeout::Immediately, ModelUnloadTimeout::OneMinute,
                                                      ModelUnloadTimeout::FiveMinutes,
                                                      ModelUnloadTimeout::ThirtyMinutes, ModelUnloadTimeout::Never},
                                           "Invalid model unload timeout: ")},
      {"audio_feedback_volume", bounded_float("audio_feedback_volume", &AppSettings::audio_feedback_volume, 0.0, 1.0,
                                              "audio_feedback_volume must be between 0.0 and 1.0")},
      {"whisper_no_timestamps", boolean("whisper_no_timestamps", &AppSettings::whisper_no_timestamps)},
      {"selected_output_device", optional_text("selected_output_device", &AppSettings::selected_output_device)},
      {"history_retention_days", apply_retention_days},
      {"whisper_metal_flash_attn", boolean("whisper_metal_flash_attn", &AppSettings::whisper_metal_flash_attn)},
      {"hardware_acceleration_mode",
       enumeration("hardware_acceleration_mode", &AppSettings::hardware_acceleration_mode,
                   std::array{HardwareAccelerationMode::Auto, HardwareAccelerationMode::CpuOnly},
                   "Invalid hardware acceleration mode: ")},
  };
  return table;
}

}  // namespace

std::expected<void, std::string> apply_setting_value(AppSettings& settings, std::string_view key, const Json& value) {
  const auto& table = key_table();
  const auto found = table.find(key);
  if (found == table.end()) return std::unexpected("Unknown setting key: " + std::string(key));
  AppSettings changed = settings;
  if (auto applied = found->second(changed, value); !applied) return applied;
  settings = std::move(changed);
  return {};
}

}  // namespace corva::commands
