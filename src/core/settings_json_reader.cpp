// The two readers of the record: the member rules live in `decode`; the text reader builds
// the value with a SAX handler that keeps repeated keys and notes where each top-level
// member ends, so that a repeated key is seen and errors carry a position.

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/settings_json.hpp"
#include "core/data_folder.hpp"
#include "core/settings_json_values.hpp"
#include "util/rust_forms.hpp"

namespace corva::core {
namespace {

using Json = nlohmann::ordered_json;
using namespace json_values;

using FieldReader = Read<void> (*)(const Json&, AppSettings&);

// Member and reader are template arguments, not captured state, so every instantiation is a plain
// function of one signature and fits the FieldReader pointers of the constexpr table. The field is
// assigned after its reader has succeeded; on failure the message is passed on and the field is
// left alone.
template <auto Member, auto Reader>
Read<void> read_field(const Json& value, AppSettings& settings) {
  auto result = Reader(value);
  if (!result) return std::unexpected(std::move(result.error()));
  settings.*Member = std::move(*result);
  return {};
}

struct Field {
  std::string_view key;
  FieldReader read;
};

// The position of an entry has meaning: element i of the array form is read by entry i, and
// settings_keys() copies this order. Moving an entry changes what an existing array means. A new
// field needs an entry here and a higher SETTINGS_KEY_COUNT; a count above the number of entries
// would leave an empty key with a null reader, which decode_array would call.
constexpr std::array<Field, SETTINGS_KEY_COUNT> kFields = {{
    {"hotkey", read_field<&AppSettings::hotkey, read_text>},
    {"recording_mode", read_field<&AppSettings::recording_mode, read_recording_mode>},
    {"selected_microphone", read_field<&AppSettings::selected_microphone, read_optional_text>},
    {"model_path", read_field<&AppSettings::model_path, read_optional_text>},
    {"selected_model", read_field<&AppSettings::selected_model, read_whisper_model>},
    {"auto_paste", read_field<&AppSettings::auto_paste, read_bool>},
    {"paste_method", read_field<&AppSettings::paste_method, read_paste_method>},
    {"clipboard_handling", read_field<&AppSettings::clipboard_handling, read_clipboard_handling>},
    {"model_unload_timeout", read_field<&AppSettings::model_unload_timeout, read_model_unload_timeout>},
    {"selected_language", read_field<&AppSettings::selected_language, read_text>},
    {"audio_feedback", read_field<&AppSettings::audio_feedback, read_bool>},
    {"audio_feedback_volume", read_field<&AppSettings::audio_feedback_volume, read_f32>},
    {"selected_output_device", read_field<&AppSettings::selected_output_device, read_optional_text>},
    {"onboarding_completed", read_field<&AppSettings::onboarding_completed, read_bool>},
    {"autostart", read_field<&AppSettings::autostart, read_bool>},
    {"start_hidden", read_field<&AppSettings::start_hidden, read_bool>},
    {"show_overlay", read_field<&AppSettings::show_overlay, read_bool>},
    {"check_updates", read_field<&AppSettings::check_updates, read_bool>},
    {"overlay_position", read_field<&AppSettings::overlay_position, read_overlay_position>},
    {"history_retention_days", read_field<&AppSettings::history_retention_days, read_u32>},
    {"logging_level", read_field<&AppSettings::logging_level, read_log_level>},
    {"hardware_acceleration_mode",
     read_field<&AppSettings::hardware_acceleration_mode, read_hardware_acceleration_mode>},
    {"whisper_no_timestamps", read_field<&AppSettings::whisper_no_timestamps, read_bool>},
    {"whisper_metal_flash_attn", read_field<&AppSettings::whisper_metal_flash_attn, read_bool>},
    {"mute_while_recording", read_field<&AppSettings::mute_while_recording, read_bool>},
    {"silence_gate_level", read_field<&AppSettings::silence_gate_level, read_f32>},
    {"always_on_microphone", read_field<&AppSettings::always_on_microphone, read_bool>},
    {"clamshell_microphone", read_field<&AppSettings::clamshell_microphone, read_optional_text>},
    {"context_awareness_enabled", read_field<&AppSettings::context_awareness_enabled, read_bool>},
    {"custom_words", read_field<&AppSettings::custom_words, read_text_list>},
    {"text_post_processing_enabled", read_field<&AppSettings::text_post_processing_enabled, read_bool>},
    {"text_post_processing_method",
     read_field<&AppSettings::text_post_processing_method, read_text_post_processing_method>},
    {"lite_mode", read_field<&AppSettings::lite_mode, read_bool>},
}};

// Exact, case-sensitive match by linear scan. No result means an unknown key, which decode_object
// skips, not an error.
std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].key == key) return i;
  }
  return std::nullopt;
}

// A decode failure and the top-level member (or array element) it belongs to, if any.
struct DecodeFailure {
  std::string message;
  // Counted in document order, unknown keys included, so that it can index
  // DomBuilder::member_ends(). It is not an index into kFields when the root is an object.
  std::optional<std::size_t> member;
};

// Every key that does not occur reads as its default, except mute_while_recording (false).
AppSettings absent_values(bool portable_mode) {
  AppSettings settings = AppSettings::defaults(portable_mode);
  settings.mute_while_recording = false;
  return settings;
}

// Starts from the values for absent keys and overwrites those that occur, stopping at the first
// failure, which discards the partly filled record. Members may come in any order, since they are
// found by key.
std::expected<AppSettings, DecodeFailure> decode_object(const Json& object, bool portable_mode) {
  AppSettings settings = absent_values(portable_mode);
  std::array<bool, SETTINGS_KEY_COUNT> seen{};
  std::size_t member_index = 0;
  for (auto member = object.begin(); member != object.end(); ++member, ++member_index) {
    const auto index = field_index(member.key());
    // The loop header still advances member_index for a skipped key. In
    // {"x":1,"lite_mode":true,"lite_mode":false} the repeat is therefore reported as member 2, its
    // place in the text.
    if (!index) continue;
    // Tested before the value is read, so a repeat fails even when both values are equal or the
    // second is malformed. Unknown keys have been skipped by now and may repeat freely.
    if (seen[*index])
      return std::unexpected(DecodeFailure{fmt::format("duplicate field `{}`", member.key()), member_index});
    seen[*index] = true;
    if (auto read = kFields[*index].read(member.value(), settings); !read) {
      return std::unexpected(DecodeFailure{std::move(read.error()), member_index});
    }
  }
  return settings;
}

// Positional form: element i belongs to kFields[i]. An array shorter than the table is accepted,
// and the fields past its end keep their absent values; an empty array gives all of them.
std::expected<AppSettings, DecodeFailure> decode_array(const Json& array, bool portable_mode) {
  if (array.size() > SETTINGS_KEY_COUNT) {
    // The failure points at the first surplus element: with 34 elements that is index 33, whose
    // end the text reader has recorded because the array is longer than the table.
    return std::unexpected(DecodeFailure{fmt::format("invalid length {}, expected struct AppSettings with {} elements",
                                                     array.size(), SETTINGS_KEY_COUNT),
                                         SETTINGS_KEY_COUNT});
  }
  AppSettings settings = absent_values(portable_mode);
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (auto read = kFields[i].read(array[i], settings); !read) {
      return std::unexpected(DecodeFailure{std::move(read.error()), i});
    }
  }
  return settings;
}

// A root that is neither object nor array has no member to blame, so the failure carries none and
// the text reader falls back to the end of the root value.
std::expected<AppSettings, DecodeFailure> decode(const Json& root, bool portable_mode) {
  if (root.is_object()) return decode_object(root, portable_mode);
  if (root.is_array()) return decode_array(root, portable_mode);
  return std::unexpected(DecodeFailure{invalid_type(root, "struct AppSettings"), std::nullopt});
}

// --- Text reader ------------------------------------------------------------------------

// An input iterator over the text that publishes how far the parser has read.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The parser works on its own copies of the iterator, so progress is written through a shared
  // pointer that every copy holds. The pointer variable must outlive the parse.
  TrackedIterator(const char* position, const char** furthest) : position_(position), furthest_(furthest) {}

  reference operator*() const { return *position_; }
  TrackedIterator& operator++() {
    ++position_;
    *furthest_ = position_;
    return *this;
  }
  // Goes through the prefix form so that this step is published too.
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedIterator& other) const { return position_ == other.position_; }

 private:
  const char* position_;
  const char** furthest_;
};

struct TextPosition {
  std::size_t line;
  std::size_t column;
};

// 1-based line and column of the byte before `offset` (the last byte read).
TextPosition position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return {line, offset - line_start};
}

// Builds the value like nlohmann's DOM parser, but appends object members instead of
// overwriting, so a repeated key stays visible to `decode`.
class DomBuilder {
 public:
  // `begin` must be the start of the same text that `furthest` points into, since offsets are the
  // difference of the two.
  DomBuilder(const char* begin, const char** furthest) : begin_(begin), furthest_(furthest) {}

  // From here to parse_error are the callbacks nlohmann's SAX parser calls by name; returning true
  // lets the parse go on, false ends it.
  bool null() { return scalar(nullptr); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(std::int64_t value) { return scalar(value); }
  bool number_unsigned(std::uint64_t value) { return scalar(value); }
  bool number_float(double value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    // The container is stored in its parent while still empty and then filled in place through the
    // pointer. Its end is recorded when it closes, not here.
    open_.push_back(add(Json::object()));
    return true;
  }
  bool key(std::string& key) {
    // Held until the value arrives. A nested object is added, and so takes this key, before its
    // own first key can overwrite it.
    key_ = std::move(key);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    open_.push_back(add(Json::array()));
    return true;
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& error) {
    // Kept for from_json_text, which turns both into the reported error once sax_parse has
    // returned false. The root may be half built at that point and must not be decoded.
    error_byte_ = byte;
    error_message_ = error.what();
    return false;
  }

  Json& root() { return root_; }
  const std::vector<std::size_t>& member_ends() const { return member_ends_; }
  std::size_t root_end() const { return root_end_; }
  std::size_t error_byte() const { return error_byte_; }
  const std::string& error_message() const { return error_message_; }

 private:
  template <class V>
  bool scalar(V&& value) {
    add(Json(std::forward<V>(value)));
    value_done();
    return true;
  }

  bool close() {
    // Popping comes first so that value_done sees the depth of the parent: closing a container
    // inside the root leaves size 1 and counts as a member end, closing the root leaves 0.
    open_.pop_back();
    value_done();
    return true;
  }

  // Parents are only appended to while they are the innermost open container, so the
  // pointers in `open_` stay valid.
  Json* add(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.push_back(std::move(value));
      return &elements.back();
    }
    using Members = std::vector<std::pair<const std::string, Json>>;
    // nlohmann's ordered_map derives from this vector, and its own emplace would drop a key that
    // is already present. Calling emplace_back on the base keeps both. The resulting object breaks
    // the map's unique-key rule, so it is meant for decode, which walks the members in order.
    auto& members = static_cast<Members&>(parent.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  // In {"a":[1,2],"b":true} the 1 and 2 finish at depth 2 and record nothing, "]" records 10, true
  // records 19 and "}" sets root_end_ to 20. A number ends only when the byte after it has been
  // read, so its offset includes that byte: 4 for the 12 in [12,5].
  void value_done() {
    const auto offset = static_cast<std::size_t>(*furthest_ - begin_);
    if (open_.size() == 1) member_ends_.push_back(offset);
    if (open_.empty()) root_end_ = offset;
  }

  const char* begin_;
  const char** furthest_;
  Json root_;
  // Containers not yet closed, outermost first; empty before the root container opens and after it
  // closes.
  std::vector<Json*> open_;
  std::string key_;
  // One offset for every finished member or element of the root, in text order, repeats and
  // unknown keys included.
  std::vector<std::size_t> member_ends_;
  std::size_t root_end_ = 0;
  std::size_t error_byte_ = 0;
  std::string error_message_;
};

// nlohmann's message without its "[json.exception...] parse error at line L, column C: " head.
std::string parse_error_text(const std::string& what) {
  const auto column = what.find("column ");
  const auto colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
  if (colon != std::string::npos) return what.substr(colon + 2);
  const auto bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

SettingsReadError error_at(std::string message, std::string_view text, std::size_t offset) {
  const auto position = position_at(text, offset);
  return SettingsReadError{std::move(message), position.line, position.column};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

const std::array<std::string_view, SETTINGS_KEY_COUNT>& settings_keys() {
  // Built from kFields on the first call, so the writer's order and the reader's table cannot
  // drift apart.
  static const auto keys = [] {
    std::array<std::string_view, SETTINGS_KEY_COUNT> names{};
    for (std::size_t i = 0; i < kFields.size(); ++i) names[i] = kFields[i].key;
    return names;
  }();
  return keys;
}

std::string SettingsReadError::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string SettingsReadError::debug() const {
  return fmt::format("Error({}, line: {}, column: {})", util::debug_str(message), line, column);
}

// The whole text is parsed before any member is decoded, so a syntax error near the end is
// reported in preference to a bad field near the start.
SettingsReadResult from_json_text(std::string_view text, bool portable_mode) {
  // The parser would skip a byte-order mark; the text form allows only white space.
  if (text.starts_with(kByteOrderMark)) return std::unexpected(SettingsReadError{"expected value", 1, 1});

  // One variable shared by the iterators, which advance it, and the builder, which reads it in
  // each callback to learn where a value ended.
  const char* furthest = text.data();
  DomBuilder builder(text.data(), &furthest);
  const TrackedIterator first(text.data(), &furthest);
  const TrackedIterator last(text.data() + text.size(), &furthest);
  if (!Json::sax_parse(first, last, &builder)) {
    return std::unexpected(error_at(parse_error_text(builder.error_message()), text, builder.error_byte()));
  }
  auto decoded = decode(builder.root(), portable_mode);
  if (decoded) return std::move(*decoded);
  const auto& ends = builder.member_ends();
  const std::size_t offset = decoded.error().member && *decoded.error().member < ends.size()
                                 ? ends[*decoded.error().member]
                                 : builder.root_end();
  return std::unexpected(error_at(std::move(decoded.error().message), text, offset));
}

SettingsReadResult from_json_text(std::string_view text) { return from_json_text(text, portable::is_portable_mode()); }

SettingsReadResult from_json_value(const Json& value, bool portable_mode) {
  auto decoded = decode(value, portable_mode);
  if (!decoded) return std::unexpected(SettingsReadError{std::move(decoded.error().message), 0, 0});
  return std::move(*decoded);
}

SettingsReadResult from_json_value(const Json& value) { return from_json_value(value, portable::is_portable_mode()); }

SettingsReadResult from_json_value(const nlohmann::json& value, bool portable_mode) {
  // The explicit conversion selects the ordered_json overload; passing `value` on unchanged would
  // call this function again. It copies the value, with object keys in the sorted order of
  // nlohmann::json, so of several bad fields the first by name is reported.
  return from_json_value(Json(value), portable_mode);
}

SettingsReadResult from_json_value(const nlohmann::json& value) {
  return from_json_value(value, portable::is_portable_mode());
}

}  // namespace corva::core
