#pragma once
// The archive's "summary.json" and the optional backend status file it reports on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/settings.hpp"

namespace corva::shell::diagnostics {

inline constexpr std::string_view PRIVACY_NOTICE =
    "No audio recordings or transcription text are automatically included. User chooses if/what to share.";

// "backend-runtime-status.json": unknown keys are ignored, a repeated known key is invalid.
struct BackendRuntimeStatus {
  std::string actual_backend;
  std::optional<std::string> last_fallback_reason;
  std::uint32_t gpu_failure_count = 0;
  bool session_force_cpu = false;
};

// Nothing when the text is not a valid status object.
[[nodiscard]] std::optional<BackendRuntimeStatus> parse_backend_runtime_status(std::string_view text);

struct DiagnosticsSummary {
  std::string generated_at;
  std::string app_version;
  std::string platform;
  std::optional<std::string> log_file_name;
  std::optional<std::string> hardware_acceleration_mode;
  std::optional<std::string> selected_model;
  std::optional<std::string> selected_language;
  std::optional<std::string> logging_level;
  std::string privacy_notice = std::string(PRIVACY_NOTICE);
  std::optional<std::string> actual_backend;
  std::optional<std::string> last_fallback_reason;
  std::optional<std::uint32_t> gpu_failure_count;
  std::optional<bool> session_force_cpu;

  // The four settings values, written with the enumerations' variant names.
  void take_settings(const core::AppSettings& settings);
  void take_backend_status(const BackendRuntimeStatus& status);
};

// Every key in declaration order, null for a missing value.
nlohmann::ordered_json to_json(const DiagnosticsSummary& summary);
// Two-space indentation, as written into the archive.
std::string to_pretty_json_text(const DiagnosticsSummary& summary);

}  // namespace corva::shell::diagnostics
