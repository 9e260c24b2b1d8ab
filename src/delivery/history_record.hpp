#pragma once
// One row of the history table, its mapping from the listing query and its JSON form.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "util/error_values.hpp"
#include "util/sqlite.hpp"

namespace corva::delivery {

struct TranscriptionRecord {
  std::int64_t id = 0;
  std::string text;
  std::chrono::sys_seconds timestamp{};  // UTC
  std::string audio_file_path;
  std::uint64_t duration_ms = 0;
  std::optional<std::string> language;
  bool saved = false;
  std::optional<std::string> window_title;
  std::optional<std::string> process_name;
  std::optional<std::string> browser_url;

  bool operator==(const TranscriptionRecord&) const = default;
};

namespace record_mapping {
// The current row of the listing query (columns id, text, timestamp, audio_file_path,
// duration_ms, language, saved, window_title, process_name, browser_url).
[[nodiscard]] std::expected<TranscriptionRecord, util::SqliteError> map_transcription_record_row(
    const util::sqlite::Statement& row);
}  // namespace record_mapping

// The object handed to the pages: ten snake_case keys in byte order, the timestamp in RFC 3339
// with whole seconds and "+00:00".
nlohmann::json history_record_to_json(const TranscriptionRecord& record);

}  // namespace corva::delivery
