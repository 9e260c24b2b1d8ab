// The metadata file beside an archived recording, for any values and any time. Property: it is
// JSON whose values, the RFC 3339 time included, read back as they were written.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/audio_storage_sidecar.hpp"
#include "fuzz/fuzz_support.hpp"
#include "util/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corva;
  FuzzedDataProvider input(data, size);
  engine::RecordingMetadata metadata;
  metadata.original_duration_ms = input.ConsumeIntegral<std::uint64_t>();
  metadata.sample_rate = input.ConsumeIntegral<std::uint32_t>();
  metadata.channels = input.ConsumeIntegral<std::uint16_t>();
  metadata.opus_bitrate = input.ConsumeIntegral<std::uint32_t>();
  metadata.timestamp = util::TimePoint(std::chrono::nanoseconds(input.ConsumeIntegral<std::int64_t>()));
  const auto text = engine::sidecar_json(metadata);
  fuzz::require(text.has_value(), "the metadata is written");
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  fuzz::require(json.is_object() && json["original_duration_ms"] == metadata.original_duration_ms &&
                    json["sample_rate"] == metadata.sample_rate && json["channels"] == metadata.channels &&
                    json["opus_bitrate"] == metadata.opus_bitrate,
                "the values read back");
  const auto time = util::parse_rfc3339(json["timestamp"].get<std::string>());
  fuzz::require(time && time->utc == metadata.timestamp, "the time reads back");
  return 0;
}
