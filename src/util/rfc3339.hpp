#pragma once
// RFC 3339 date-time texts: "2025-03-07T14:05:09.123456+00:00". The offset is written +hh:mm
// (also +00:00 for UTC) unless the caller asks for "Z" explicitly.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace corva::util {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

enum class SecondsFormat {
  Secs,    // no fraction
  Millis,  // 3 digits
  Micros,  // 6 digits
  Nanos,   // 9 digits
  AutoSi,  // none when zero, else 3, 6 or 9 digits, the fewest that are exact
};

enum class UtcSuffix { Offset, Z };

// `offset_seconds` east of UTC; the date and time shown are the local ones at that offset.
std::string format_rfc3339(TimePoint time, int offset_seconds, SecondsFormat seconds = SecondsFormat::AutoSi,
                           UtcSuffix utc_suffix = UtcSuffix::Offset);
std::string format_rfc3339_utc(TimePoint time, SecondsFormat seconds = SecondsFormat::AutoSi,
                               UtcSuffix utc_suffix = UtcSuffix::Offset);
// Uses the system's local time zone at `time`.
std::string format_rfc3339_local(TimePoint time, SecondsFormat seconds = SecondsFormat::AutoSi);
int local_offset_seconds(TimePoint time);

TimePoint to_time_point(std::chrono::system_clock::time_point time);

struct ParsedDateTime {
  TimePoint utc;       // the instant
  int offset_seconds;  // the offset the text was written with
};

// Strict parse: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm)" ('t'/'z' also accepted), the whole
// text consumed, impossible dates and times refused. Errors are texts.
[[nodiscard]] std::expected<ParsedDateTime, std::string> parse_rfc3339(std::string_view text);

// "%Y-%m-%d %H:%M:%S" without a zone (a database column form), taken as UTC.
std::string format_naive_utc(std::chrono::sys_seconds time);
[[nodiscard]] std::expected<std::chrono::sys_seconds, std::string> parse_naive_utc(std::string_view text);

}  // namespace corva::util
