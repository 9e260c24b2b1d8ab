/*
 * Turns one JSON value at a time into a typed setting, or into an error text when the value does
 * not fit. Plain values and lists are checked by JSON type and, for integers, by range.
 * Enumerations take one of two routes: a lenient lookup that works on lower-cased text, or a
 * strict one that wants the exact spelling. Failures travel back as the unexpected side of `Read`,
 * with wording built by a few shared helpers so that equal mistakes read alike.
 */
#include "core/settings_json_values.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "util/log.hpp"
#include "util/rust_forms.hpp"
#include "util/unicode.hpp"

namespace corva::core::json_values {
namespace {

constexpr std::string_view kLogTarget = "corva::settings";

// Gives the "what was found" half of an "invalid type" text. Scalars show their value, so 5
// becomes "integer `5`", while arrays and objects are named by kind only, which keeps their
// content out of the message. The default case is left for the library's remaining types, such as
// binary.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The library keeps unsigned integers as a type of their own; read as int64, one above
    // 9223372036854775807 would be shown as negative.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", util::debug_f64(value.get<double>()));
    case Json::value_t::string: return "string " + util::debug_str(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// A JSON integer (no fraction, no exponent) within [lo, hi].
template <class Int>
Read<Int> read_integer(const Json& value, std::string_view type_name) {
  // The lower bound is signed and the upper one unsigned, so both fit for either integer type:
  // -2147483648 and 2147483647 for i32, 0 and 4294967295 for u32.
  constexpr auto lo = static_cast<std::int64_t>(std::numeric_limits<Int>::min());
  constexpr auto hi = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  // Must come before the signed branch, because is_number_integer() is also true for unsigned
  // values and would send large ones through int64.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= hi) return static_cast<Int>(n);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // A negative number is compared with `lo` alone. Cast to unsigned, -1 would become
    // 18446744073709551615 and fail the upper bound, so `n < 0` cuts that comparison off. For u32,
    // -1 already fails against the lower bound of 0.
    if (n >= lo && (n < 0 || static_cast<std::uint64_t>(n) <= hi)) return static_cast<Int>(n);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
  }
  // Floats end here too, even whole ones: 3.0 is a type error and is not converted to 3.
  return std::unexpected(invalid_type(value, type_name));
}

// The value must already be known to be a string, since get_ref throws on another type; the
// callers check is_string() first.
std::string lower(const Json& text) { return util::to_lower(text.get_ref<const std::string&>()); }

// Lists the spellings in table order, each in backquotes: "unknown variant `c`, expected one of
// `a`, `b`".
template <class E, std::size_t N>
std::string unknown_variant(std::string_view text, const std::array<Spelling<E>, N>& variants) {
  std::string expected;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) expected += ", ";
    expected += fmt::format("`{}`", variants[i].written);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", text, expected);
}

// Exact, case-sensitive search. The result points into the table passed in, so it is valid only as
// long as that table; null means no match.
template <class E, std::size_t N>
const Spelling<E>* find_variant(std::string_view text, const std::array<Spelling<E>, N>& variants) {
  for (const auto& variant : variants) {
    if (variant.written == text) return &variant;
  }
  return nullptr;
}

// A lenient spelling, already in lower case: the written text, or the written text without its
// underscores ("pushtotalk", "ctrlv").
template <class E>
std::optional<E> find_lenient(std::string_view lower_text) {
  // Underscores are dropped from the table's side only. "push_to_talk" is tried as written and as
  // "pushtotalk", so a half-way form such as "pushto_talk" matches neither. The first entry that
  // fits wins.
  for (const auto& spelling : Spellings<E>::table) {
    if (spelling.written == lower_text) return spelling.value;
    std::string squeezed(spelling.written);
    std::erase(squeezed, '_');
    if (squeezed == lower_text) return spelling.value;
  }
  return std::nullopt;
}

// A strict enumeration of unit variants.
template <class E, std::size_t N>
Read<E> read_strict(const Json& value, const std::array<Spelling<E>, N>& variants, std::string_view name) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (const auto* variant = find_variant(text, variants)) return variant->value;
    return std::unexpected(unknown_variant(text, variants));
  }
  if (value.is_object()) {
    // Rejects the empty object before begin() is dereferenced, and leaves no doubt about which key
    // names the variant.
    if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    const auto member = value.begin();
    const auto* variant = find_variant(member.key(), variants);
    // The key is judged before its value, so an unknown name is reported as such whatever it
    // carries.
    if (variant == nullptr) return std::unexpected(unknown_variant(member.key(), variants));
    // A unit variant has no data, so null is the only value accepted beside its name.
    if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit variant"));
    return variant->value;
  }
  return std::unexpected(invalid_type(value, fmt::format("enum {}", name)));
}

// The same table serves the lookup and the error list, so the texts accepted and the texts
// suggested cannot drift apart.
constexpr const auto& kOverlayKinds = Spellings<OverlayPosition::Kind>::table;

// Custom would fall into the default case and lose its coordinates, so callers must handle that
// kind before coming here.
OverlayPosition unit_position(OverlayPosition::Kind kind) {
  switch (kind) {
    case OverlayPosition::Kind::TopCenter: return OverlayPosition::top_center();
    case OverlayPosition::Kind::BottomCenter: return OverlayPosition::bottom_center();
    default: return OverlayPosition::center();
  }
}

constexpr std::string_view kCustomVariant = "struct variant OverlayPosition::Custom";

// {"x": .., "y": ..} in any order, other members skipped; or [x, y].
Read<OverlayPosition> read_custom_coordinates(const Json& value) {
  // The array form is positional, [10, 20] giving x 10 and y 20. The length is checked before
  // indexing, because reading past the end of a const array is undefined.
  if (value.is_array()) {
    if (value.size() != 2) {
      return std::unexpected(
          fmt::format("invalid length {}, expected {} with 2 elements", value.size(), kCustomVariant));
    }
    auto x = read_i32(value[0]);
    if (!x) return std::unexpected(x.error());
    auto y = read_i32(value[1]);
    if (!y) return std::unexpected(y.error());
    return OverlayPosition::custom(*x, *y);
  }
  // A null payload stops here as well, with "invalid type: null" and the variant's name as the
  // expected part.
  if (!value.is_object()) return std::unexpected(invalid_type(value, kCustomVariant));
  // Optionals tell a coordinate that was not given from one given as 0.
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  for (auto member = value.begin(); member != value.end(); ++member) {
    // Members other than x and y get no target and are skipped before their value is read, so they
    // may hold any type.
    std::optional<std::int32_t>* target = member.key() == "x" ? &x : member.key() == "y" ? &y : nullptr;
    if (target == nullptr) continue;
    if (target->has_value()) return std::unexpected(fmt::format("duplicate field `{}`", member.key()));
    auto coordinate = read_i32(member.value());
    if (!coordinate) return std::unexpected(coordinate.error());
    *target = *coordinate;
  }
  // Can only be decided after the loop, as the members come in any order. An empty object reports
  // `x`, the first one checked.
  if (!x) return std::unexpected("missing field `x`");
  if (!y) return std::unexpected("missing field `y`");
  return OverlayPosition::custom(*x, *y);
}

}  // namespace

// Null read where "a string" is expected gives "invalid type: null, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

Read<std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Null is a success holding an empty optional, not an error, so callers test the result first and
// the optional second. An empty string stays a present value.
Read<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return std::optional<std::string>(value.get<std::string>());
}

// Nothing is coerced: 0, 1 and "true" are type errors.
Read<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Integers are welcome, so 28 reads as 28.0f. The result is the nearest float, which for 16777217
// is 16777216. No range is enforced here.
Read<float> read_f32(const Json& value) {
  // Unsigned first, for the same reason as in read_integer: the next test would accept it too.
  if (value.is_number_unsigned()) return static_cast<float>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<float>(value.get<std::int64_t>());
  if (value.is_number_float()) return static_cast<float>(value.get<double>());
  return std::unexpected(invalid_type(value, "f32"));
}

// The largest value accepted is 4294967295; 4294967296 is an "invalid value", not a wrapped 0.
Read<std::uint32_t> read_u32(const Json& value) { return read_integer<std::uint32_t>(value, "u32"); }
Read<std::int32_t> read_i32(const Json& value) { return read_integer<std::int32_t>(value, "i32"); }

// All or nothing: the first element that is not a string fails the whole list with that element's
// error. An empty array gives an empty list.
Read<std::vector<std::string>> read_text_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  list.reserve(value.size());
  for (const auto& element : value) {
    auto text = read_text(element);
    if (!text) return std::unexpected(text.error());
    list.push_back(std::move(*text));
  }
  return list;
}

Read<RecordingMode> read_recording_mode(const Json& value) {
  // A boolean is a second way to write the mode, true for Toggle and false for PushToTalk.
  if (value.is_boolean()) return value.get<bool>() ? RecordingMode::Toggle : RecordingMode::PushToTalk;
  if (!value.is_string()) {
    return std::unexpected(invalid_type(value, "a string representing recording mode or a boolean"));
  }
  if (auto mode = find_lenient<RecordingMode>(lower(value))) return *mode;
  // An unknown string is an error here, unlike in the two method readers below, and is quoted in
  // its original case.
  return std::unexpected(fmt::format("invalid recording mode {}, expected \"push_to_talk\" or \"toggle\"",
                                     util::debug_str(value.get_ref<const std::string&>())));
}

Read<PasteMethod> read_paste_method(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string representing paste method"));
  const std::string text = lower(value);
  if (auto method = find_lenient<PasteMethod>(text)) return *method;
  // These two spellings are matched by hand, after the table has found nothing. The text is
  // already lower-cased, so "DirectInput" arrives as "directinput".
  if (text == "directinput" || text == "direct_input") {
    util::log::info(kLogTarget, "[SETTINGS] Migrating deprecated DirectInput paste method to CtrlV");
    return PasteMethod::CtrlV;
  }
  // Any other string becomes Smart with a warning, so a misspelt method does not fail the read.
  // Only a value that is not a string does.
  util::log::warn(kLogTarget, "[SETTINGS] Unknown paste method '{}', defaulting to Smart",
                  value.get_ref<const std::string&>());
  return PasteMethod::Smart;
}

Read<TextPostProcessingMethod> read_text_post_processing_method(const Json& value) {
  if (!value.is_string()) {
    return std::unexpected(invalid_type(value, "a string representing text post-processing method"));
  }
  // Same fallback scheme as read_paste_method, without extra spellings: table first, then a
  // warning and Auto.
  if (auto method = find_lenient<TextPostProcessingMethod>(lower(value))) return *method;
  util::log::warn(kLogTarget, "[SETTINGS] Unknown text post-processing method '{}', defaulting to Auto",
                  value.get_ref<const std::string&>());
  return TextPostProcessingMethod::Auto;
}

// The name passed on appears only in type errors: 5 gives "invalid type: integer `5`, expected
// enum WhisperModel".
Read<WhisperModel> read_whisper_model(const Json& value) {
  return read_strict(value, Spellings<WhisperModel>::table, "WhisperModel");
}

Read<ClipboardHandling> read_clipboard_handling(const Json& value) {
  return read_strict(value, Spellings<ClipboardHandling>::table, "ClipboardHandling");
}

Read<ModelUnloadTimeout> read_model_unload_timeout(const Json& value) {
  return read_strict(value, Spellings<ModelUnloadTimeout>::table, "ModelUnloadTimeout");
}

Read<LogLevel> read_log_level(const Json& value) { return read_strict(value, Spellings<LogLevel>::table, "LogLevel"); }

Read<HardwareAccelerationMode> read_hardware_acceleration_mode(const Json& value) {
  return read_strict(value, Spellings<HardwareAccelerationMode>::table, "HardwareAccelerationMode");
}

// Follows the rules of read_strict but cannot use it, because one of the kinds carries
// coordinates.
Read<OverlayPosition> read_overlay_position(const Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto* variant = find_variant(text, kOverlayKinds);
    if (variant == nullptr) return std::unexpected(unknown_variant(text, kOverlayKinds));
    // The name is known but a bare string has no room for coordinates, so the error speaks of the
    // form and not of an unknown variant.
    if (variant->value == OverlayPosition::Kind::Custom) {
      return std::unexpected(fmt::format("invalid type: unit variant, expected {}", kCustomVariant));
    }
    return unit_position(variant->value);
  }
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected("invalid value: map, expected map with a single key");
    const auto member = value.begin();
    const auto* variant = find_variant(member.key(), kOverlayKinds);
    if (variant == nullptr) return std::unexpected(unknown_variant(member.key(), kOverlayKinds));
    // Only this kind has its payload read; the others must carry null, as checked next.
    if (variant->value == OverlayPosition::Kind::Custom) return read_custom_coordinates(member.value());
    if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit variant"));
    return unit_position(variant->value);
  }
  return std::unexpected(invalid_type(value, "enum OverlayPosition"));
}

}  // namespace corva::core::json_values
