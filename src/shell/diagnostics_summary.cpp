/*
 * Reads the backend status text strictly and writes the summary as JSON. The text must pass a
 * UTF-8 check, a parse that looks for repeated keys and a type check of the known fields; one
 * failure rejects all of it, so a partly filled status is never returned. A summary starts with
 * empty optionals, which the two take methods fill, and to_json writes those still empty as null.
 */
#include "shell/diagnostics_summary.hpp"

#include <array>
#include <limits>

#include "util/utf8.hpp"

namespace corva::shell::diagnostics {
namespace {

using Json = nlohmann::json;

// Serves the repeat check alone; parse_backend_runtime_status spells the same names again, so a
// new key must be added in both places.
constexpr std::array<std::string_view, 4> kStatusKeys = {"actual_backend", "last_fallback_reason", "gpu_failure_count",
                                                         "session_force_cpu"};

template <class T>
Json or_null(const std::optional<T>& value) {
  // Tests for presence, not for the value: a stored 0 or false is written as such.
  return value ? Json(*value) : Json(nullptr);
}

// Parses the text, noting a known top-level key that occurs twice.
std::optional<Json> parse_without_repeated_keys(std::string_view text) {
  std::array<bool, kStatusKeys.size()> seen{};
  bool repeated = false;
  Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 means a key of the outermost object, so the same name inside a nested object is no
    // repeat.
    if (event != Json::parse_event_t::key || depth != 1) return true;
    for (std::size_t i = 0; i < kStatusKeys.size(); ++i) {
      if (parsed == kStatusKeys[i]) {
        repeated = repeated || seen[i];
        seen[i] = true;
      }
    }
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value. Repeats need the callback,
  // because the parsed object holds just one value for each key.
  Json value = Json::parse(text.begin(), text.end(), note_keys, false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace

std::optional<BackendRuntimeStatus> parse_backend_runtime_status(std::string_view text) {
  if (!util::is_valid_utf8(text)) return std::nullopt;
  const auto value = parse_without_repeated_keys(text);
  if (!value || !value->is_object()) return std::nullopt;
  const Json& object = *value;
  const auto backend = object.find("actual_backend");
  const auto reason = object.find("last_fallback_reason");
  const auto count = object.find("gpu_failure_count");
  const auto force_cpu = object.find("session_force_cpu");
  if (backend == object.end() || !backend->is_string()) return std::nullopt;
  // A missing reason and a null one both pass and leave the field empty.
  if (reason != object.end() && !reason->is_string() && !reason->is_null()) return std::nullopt;
  // Negative and fractional numbers are not unsigned and are refused; 4294967295 still fits the
  // 32-bit field, 4294967296 does not.
  if (count == object.end() || !count->is_number_unsigned() ||
      count->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  if (force_cpu == object.end() || !force_cpu->is_boolean()) return std::nullopt;

  BackendRuntimeStatus status;
  status.actual_backend = backend->get<std::string>();
  if (reason != object.end() && reason->is_string()) status.last_fallback_reason = reason->get<std::string>();
  status.gpu_failure_count = static_cast<std::uint32_t>(count->get<std::uint64_t>());
  status.session_force_cpu = force_cpu->get<bool>();
  return status;
}

void DiagnosticsSummary::take_settings(const core::AppSettings& settings) {
  hardware_acceleration_mode = std::string(core::debug_name(settings.hardware_acceleration_mode));
  selected_model = std::string(core::debug_name(settings.selected_model));
  selected_language = settings.selected_language;
  logging_level = std::string(core::debug_name(settings.logging_level));
}

void DiagnosticsSummary::take_backend_status(const BackendRuntimeStatus& status) {
  actual_backend = status.actual_backend;
  last_fallback_reason = status.last_fallback_reason;
  gpu_failure_count = status.gpu_failure_count;
  session_force_cpu = status.session_force_cpu;
}

nlohmann::ordered_json to_json(const DiagnosticsSummary& summary) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the text.
  nlohmann::ordered_json out;
  out["generated_at"] = summary.generated_at;
  out["app_version"] = summary.app_version;
  out["platform"] = summary.platform;
  out["log_file_name"] = or_null(summary.log_file_name);
  out["hardware_acceleration_mode"] = or_null(summary.hardware_acceleration_mode);
  out["selected_model"] = or_null(summary.selected_model);
  out["selected_language"] = or_null(summary.selected_language);
  out["logging_level"] = or_null(summary.logging_level);
  out["privacy_notice"] = summary.privacy_notice;
  out["actual_backend"] = or_null(summary.actual_backend);
  out["last_fallback_reason"] = or_null(summary.last_fallback_reason);
  out["gpu_failure_count"] = or_null(summary.gpu_failure_count);
  out["session_force_cpu"] = or_null(summary.session_force_cpu);
  return out;
}

std::string to_pretty_json_text(const DiagnosticsSummary& summary) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
  return to_json(summary).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace corva::shell::diagnostics
