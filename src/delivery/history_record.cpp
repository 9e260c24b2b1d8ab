/*
 * Turns a row of the history listing into a typed record, and a record into JSON. Small column
 * readers check the stored type, and for text the encoding, before a value is accepted. The row
 * mapping calls them one by one and passes on the first error, so a caller gets either a complete
 * record or none. Optional columns travel from SQL NULL through an empty optional to JSON null.
 */
#include "delivery/history_record.hpp"

#include <fmt/format.h>

#include "util/rfc3339.hpp"
#include "util/utf8.hpp"

namespace corva::delivery {
namespace record_mapping {
namespace {

using util::SqliteError;
using util::sqlite::ColumnType;
using util::sqlite::Statement;

// Must stay in the column order of the listing query. The names serve only the error text, so a
// mismatch would not fail but would blame the wrong column.
constexpr const char* kColumnNames[] = {"id",       "text",  "timestamp",    "audio_file_path", "duration_ms",
                                        "language", "saved", "window_title", "process_name",    "browser_url"};

// The index must be between 0 and 9, since it is used unchecked in kColumnNames.
SqliteError invalid_column_type(const Statement& row, int index) {
  return SqliteError::layer(fmt::format("Invalid column type {} at index: {}, name: {}",
                                        util::sqlite::column_type_name(row.column_type(index)), index,
                                        kColumnNames[index]));
}

SqliteError conversion_error(int index, std::string_view reason) {
  return SqliteError::layer(fmt::format("Conversion error from type Text at index: {}, {}", index, reason));
}

// SQLite columns can hold values of other types, and its integer read converts them silently, for
// example the text "abc" to 0. Checking the type first turns that into an error.
std::expected<std::int64_t, SqliteError> integer_at(const Statement& row, int index) {
  if (row.column_type(index) != ColumnType::Integer) return std::unexpected(invalid_column_type(row, index));
  return row.column_int64(index);
}

// NULL is an error here; columns that may be NULL go through optional_text_at. SQLite does not
// verify the encoding of stored text, hence the explicit check.
std::expected<std::string, SqliteError> text_at(const Statement& row, int index) {
  if (row.column_type(index) != ColumnType::Text) return std::unexpected(invalid_column_type(row, index));
  std::string text = row.column_text(index);
  if (!util::is_valid_utf8(text)) return std::unexpected(conversion_error(index, "invalid utf-8 sequence"));
  return text;
}

// Only NULL becomes an empty optional. An integer or badly encoded text is still an error, and an
// empty string stays a present value.
std::expected<std::optional<std::string>, SqliteError> optional_text_at(const Statement& row, int index) {
  if (row.column_type(index) == ColumnType::Null) return std::optional<std::string>();
  auto text = text_at(row, index);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// The stored text carries no zone and is read as UTC. Text that does not parse is reported with
// the parser's reason and the column index.
std::expected<std::chrono::sys_seconds, SqliteError> timestamp_at(const Statement& row, int index) {
  auto text = text_at(row, index);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = util::parse_naive_utc(*text);
  if (!parsed) return std::unexpected(conversion_error(index, parsed.error()));
  return *parsed;
}

}  // namespace

// The timestamp is read before the other columns, so a row with several bad columns reports the
// timestamp error first.
std::expected<TranscriptionRecord, SqliteError> map_transcription_record_row(const Statement& row) {
  TranscriptionRecord record;
  auto timestamp = timestamp_at(row, 2);
  if (!timestamp) return std::unexpected(std::move(timestamp.error()));
  record.timestamp = *timestamp;

  auto id = integer_at(row, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  record.id = *id;
  auto text = text_at(row, 1);
  if (!text) return std::unexpected(std::move(text.error()));
  record.text = std::move(*text);
  auto audio_file_path = text_at(row, 3);
  if (!audio_file_path) return std::unexpected(std::move(audio_file_path.error()));
  record.audio_file_path = std::move(*audio_file_path);
  auto duration = integer_at(row, 4);
  if (!duration) return std::unexpected(std::move(duration.error()));
  // A negative length cannot be written by the program; it reads as 0 rather than wrapping.
  record.duration_ms = *duration < 0 ? 0 : static_cast<std::uint64_t>(*duration);
  auto language = optional_text_at(row, 5);
  if (!language) return std::unexpected(std::move(language.error()));
  record.language = std::move(*language);
  // The listing query replaces NULL with 0 here; without that, a NULL would fail the integer
  // check. Any value other than 0 counts as saved.
  auto saved = integer_at(row, 6);
  if (!saved) return std::unexpected(std::move(saved.error()));
  record.saved = *saved != 0;

  // The pointers follow the column order: column 7 fills window_title at position 0, and column 9
  // fills browser_url at position 2.
  std::optional<std::string>* context[] = {&record.window_title, &record.process_name, &record.browser_url};
  for (int index = 7; index <= 9; ++index) {
    auto value = optional_text_at(row, index);
    if (!value) return std::unexpected(std::move(value.error()));
    *context[index - 7] = std::move(*value);
  }
  return record;
}

}  // namespace record_mapping

namespace {

// An absent value is written as null, so its key is still present in the object.
nlohmann::json optional_json(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

// nlohmann's dump throws by default on text that is not UTF-8. Records from the row mapping have
// passed that check; a record built elsewhere must meet it too.
nlohmann::json history_record_to_json(const TranscriptionRecord& record) {
  nlohmann::json object = nlohmann::json::object();
  object["id"] = record.id;
  object["text"] = record.text;
  object["timestamp"] = util::format_rfc3339_utc(
      std::chrono::time_point_cast<std::chrono::nanoseconds>(record.timestamp), util::SecondsFormat::Secs);
  object["audio_file_path"] = record.audio_file_path;
  object["duration_ms"] = record.duration_ms;
  object["language"] = optional_json(record.language);
  object["saved"] = record.saved;
  object["window_title"] = optional_json(record.window_title);
  object["process_name"] = optional_json(record.process_name);
  object["browser_url"] = optional_json(record.browser_url);
  return object;
}

}  // namespace corva::delivery
