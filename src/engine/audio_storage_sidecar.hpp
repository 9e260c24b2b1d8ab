#pragma once
// The JSON metadata file that lies beside each archived recording.

#include <cstdint>
#include <expected>
#include <string>

#include "util/rfc3339.hpp"

namespace corva::engine {

struct RecordingMetadata {
  std::uint64_t original_duration_ms = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 1;
  std::uint32_t opus_bitrate = 0;  // 0 for a WAV file
  util::TimePoint timestamp;       // UTC
};

// The five keys in order, two-space indent, no final line feed; the time as RFC 3339 UTC
// with "Z" and a fraction of 0, 3, 6 or 9 digits. The error is the JSON writer's text.
[[nodiscard]] std::expected<std::string, std::string> sidecar_json(const RecordingMetadata& metadata);

}  // namespace corva::engine
