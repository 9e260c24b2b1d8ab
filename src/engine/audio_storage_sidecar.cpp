/*
 * Turns the metadata of one recording into indented JSON text; an exception from the JSON writer
 * is caught and handed back as the error value.
 */
#include "engine/audio_storage_sidecar.hpp"

#include <nlohmann/json.hpp>

namespace corva::engine {

std::expected<std::string, std::string> sidecar_json(const RecordingMetadata& metadata) {
  try {
    // Keeps keys in insertion order, so the order of these assignments is the order in the file.
    nlohmann::ordered_json object;
    object["original_duration_ms"] = metadata.original_duration_ms;
    object["sample_rate"] = metadata.sample_rate;
    object["channels"] = metadata.channels;
    object["opus_bitrate"] = metadata.opus_bitrate;
    object["timestamp"] = util::format_rfc3339_utc(metadata.timestamp, util::SecondsFormat::AutoSi, util::UtcSuffix::Z);
    return object.dump(2);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace corva::engine
