/*
 * Converts between instants and date-time texts, both in RFC 3339 form and in a plain form without
 * a zone. Formatting shifts the instant by the offset, then splits it into a calendar date and a
 * time of day by flooring, which also holds before 1970. Parsing runs a Scanner once from left to
 * right and stops at the first error, which the CORVA_TRY macros return to the caller as a string.
 * Both parsers hand their numbers to to_seconds, which refuses impossible dates and times.
 */
#include "util/rfc3339.hpp"

#include <ctime>
#include <cstdlib>

#include <fmt/format.h>

namespace corva::util {
namespace {

using namespace std::chrono;

// The views refer to string literals, so Scanner can return them as errors without allocating.
constexpr std::string_view PREMATURE_END = "premature end of input";
constexpr std::string_view INVALID = "input contains invalid characters";
constexpr std::string_view TRAILING = "trailing input";
constexpr std::string_view OUT_OF_RANGE = "input is out of range";

// Expects nanos from 0 to 999,999,999. Digits that do not fit are cut off, not rounded: 1,999,999
// with Millis gives ".001". AutoSi turns 120,000,000 into ".120" and 123,456,000 into ".123456".
std::string fraction_text(std::int64_t nanos, SecondsFormat seconds) {
  switch (seconds) {
    case SecondsFormat::Secs: return "";
    case SecondsFormat::Millis: return fmt::format(".{:03}", nanos / 1'000'000);
    case SecondsFormat::Micros: return fmt::format(".{:06}", nanos / 1'000);
    case SecondsFormat::Nanos: return fmt::format(".{:09}", nanos);
    case SecondsFormat::AutoSi:
      if (nanos == 0) return "";
      if (nanos % 1'000'000 == 0) return fmt::format(".{:03}", nanos / 1'000'000);
      if (nanos % 1'000 == 0) return fmt::format(".{:06}", nanos / 1'000);
      return fmt::format(".{:09}", nanos);
  }
  return "";
}

std::string offset_text(int offset_seconds, UtcSuffix utc_suffix) {
  if (offset_seconds == 0 && utc_suffix == UtcSuffix::Z) return "Z";
  const char sign = offset_seconds < 0 ? '-' : '+';
  // The sign is taken off before dividing, or it would show up in both parts: -5400 becomes 90
  // minutes and then "-01:30".
  const int minutes = std::abs(offset_seconds) / 60;
  return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

// Reads exactly `width` digits (or between min_width and width when min_width < width).
class Scanner {
 public:
  // Only a view is kept, so the text must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  // Stops at the first non-digit or after width digits, so on "7:" a call with (1, 2) gives 7
  // while (2, 2) fails as invalid. With "7" alone, (2, 2) reports a premature end. The int cannot
  // overflow with the widths used here, at most 4.
  std::expected<int, std::string_view> digits(std::size_t min_width, std::size_t width) {
    int value = 0;
    std::size_t taken = 0;
    while (taken < width && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_, ++taken;
    }
    if (taken >= min_width) return value;
    return std::unexpected(pos_ >= text_.size() ? PREMATURE_END : INVALID);
  }

  // Takes exactly one character, which may be any of those in allowed.
  std::expected<void, std::string_view> expect(std::string_view allowed) {
    if (pos_ >= text_.size()) return std::unexpected(PREMATURE_END);
    if (allowed.find(text_[pos_]) == std::string_view::npos) return std::unexpected(INVALID);
    ++pos_;
    return {};
  }

  bool peek_is(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool at_end() const { return pos_ >= text_.size(); }
  // Does no bounds check; call it only after peek_is or at_end has shown that a character is left.
  char next() { return text_[pos_++]; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Not yet validated. Both parsers fill it by position, so the order of the members matters.
struct Fields {
  int year, month, day, hour, minute, second;
};

std::expected<sys_seconds, std::string_view> to_seconds(const Fields& f) {
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
  // ok() knows month lengths and leap years: 2024-02-29 passes, 2025-02-29 does not. A leap second
  // written as 60 is refused. Lower bounds need no test, since the scanner reads no sign.
  if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::unexpected(OUT_OF_RANGE);
  return sys_days{date} + hours{f.hour} + minutes{f.minute} + seconds{f.second};
}

// Declares lhs in the caller's scope, so it needs a block and cannot be the sole body of an if.
// The enclosing function must return an expected whose error is a std::string.
#define CORVA_TRY(lhs, expr)                                                    \
  auto lhs##_result = (expr);                                                   \
  if (!lhs##_result) return std::unexpected(std::string(lhs##_result.error())); \
  auto lhs = *lhs##_result
#define CORVA_TRY_VOID(expr) \
  if (auto r = (expr); !r) return std::unexpected(std::string(r.error()))

}  // namespace

TimePoint to_time_point(system_clock::time_point time) { return time_point_cast<nanoseconds>(time); }

std::string format_rfc3339(TimePoint time, int offset_seconds, SecondsFormat seconds_format, UtcSuffix utc_suffix) {
  // Whole seconds and days, so that no step leaves the nanosecond range near its ends.
  const sys_seconds whole = floor<seconds>(time);
  // The remainder of a negative count is negative in C++, so it is shifted to match the floored
  // seconds: a count of -1 gives second -1 and 999,999,999 nanoseconds, shown as
  // 1969-12-31T23:59:59.999999999.
  const std::int64_t nanos = (time.time_since_epoch().count() % 1'000'000'000 + 1'000'000'000) % 1'000'000'000;
  const sys_seconds local = whole + seconds{offset_seconds};
  const sys_days day_start = floor<days>(local);
  const year_month_day date{day_start};
  const hh_mm_ss<seconds> clock{local - day_start};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), fraction_text(nanos, seconds_format),
                     offset_text(offset_seconds, utc_suffix));
}

std::string format_rfc3339_utc(TimePoint time, SecondsFormat seconds_format, UtcSuffix utc_suffix) {
  return format_rfc3339(time, 0, seconds_format, utc_suffix);
}

int local_offset_seconds(TimePoint time) {
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(time)));
  std::tm local{};
  // When the time cannot be converted, the offset falls back to 0 and the text shows UTC.
  if (!localtime_r(&t, &local)) return 0;
  // Seconds east of UTC, with daylight saving as it applies at that instant.
  return static_cast<int>(local.tm_gmtoff);
}

std::string format_rfc3339_local(TimePoint time, SecondsFormat seconds_format) {
  return format_rfc3339(time, local_offset_seconds(time), seconds_format, UtcSuffix::Offset);
}

std::expected<ParsedDateTime, std::string> parse_rfc3339(std::string_view text) {
  Scanner in(text);
  CORVA_TRY(year_v, in.digits(4, 4));
  CORVA_TRY_VOID(in.expect("-"));
  CORVA_TRY(month_v, in.digits(2, 2));
  CORVA_TRY_VOID(in.expect("-"));
  CORVA_TRY(day_v, in.digits(2, 2));
  CORVA_TRY_VOID(in.expect("Tt "));
  CORVA_TRY(hour_v, in.digits(2, 2));
  CORVA_TRY_VOID(in.expect(":"));
  CORVA_TRY(minute_v, in.digits(2, 2));
  CORVA_TRY_VOID(in.expect(":"));
  CORVA_TRY(second_v, in.digits(2, 2));

  std::int64_t nanos = 0;
  if (in.peek_is('.')) {
    in.next();
    int count = 0;
    CORVA_TRY(first, in.digits(1, 1));
    nanos = first, count = 1;
    // Runs up to a zone character or the end of the text; anything else that is not a digit fails
    // in digits. Digits after the ninth are still checked but dropped, so longer fractions are
    // truncated.
    while (!in.at_end() && !in.peek_is('Z') && !in.peek_is('z') && !in.peek_is('+') && !in.peek_is('-')) {
      CORVA_TRY(digit, in.digits(1, 1));
      if (count < 9) nanos = nanos * 10 + digit, ++count;
    }
    // Scales a short fraction to nanoseconds: ".5" starts as 5 and is multiplied by ten eight
    // times, giving 500,000,000.
    for (; count < 9; ++count) nanos *= 10;
  }

  int offset = 0;
  if (in.at_end()) return std::unexpected(std::string(PREMATURE_END));
  const char zone = in.next();
  if (zone == '+' || zone == '-') {
    CORVA_TRY(off_h, in.digits(2, 2));
    CORVA_TRY_VOID(in.expect(":"));
    CORVA_TRY(off_m, in.digits(2, 2));
    if (off_h > 23 || off_m > 59) return std::unexpected(std::string(OUT_OF_RANGE));
    // "+05:30" gives 19800 and "-05:30" gives -19800. The offset is subtracted below, so
    // 14:00+05:30 becomes 08:30 UTC.
    offset = (off_h * 3600 + off_m * 60) * (zone == '-' ? -1 : 1);
  } else if (zone != 'Z' && zone != 'z') {
    return std::unexpected(std::string(INVALID));
  }
  if (!in.at_end()) return std::unexpected(std::string(TRAILING));

  CORVA_TRY(local_seconds, to_seconds({year_v, month_v, day_v, hour_v, minute_v, second_v}));
  // A TimePoint counts nanoseconds in 64 bits: about the years 1677 to 2262.
  const __int128 utc_nanos =
      static_cast<__int128>((local_seconds - seconds{offset}).time_since_epoch().count()) * 1'000'000'000 + nanos;
  // Compared in 128 bits before narrowing: year 9999 lies about 2.5e20 ns after 1970, while 64
  // bits reach about 9.2e18.
  if (utc_nanos < TimePoint::min().time_since_epoch().count() ||
      utc_nanos > TimePoint::max().time_since_epoch().count()) {
    return std::unexpected(std::string(OUT_OF_RANGE));
  }
  return ParsedDateTime{TimePoint{nanoseconds{static_cast<std::int64_t>(utc_nanos)}}, offset};
}

std::string format_naive_utc(sys_seconds time) {
  const auto day_start = floor<days>(time);
  const year_month_day date{day_start};
  const hh_mm_ss<seconds> clock{time - day_start};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

// Looser than parse_rfc3339: each field but the year may have one digit, as in "2025-3-7 4:05:09".
// Fractions and zones count as trailing input. The result stays in whole seconds, so year 9999
// needs no range check here.
std::expected<sys_seconds, std::string> parse_naive_utc(std::string_view text) {
  Scanner in(text);
  CORVA_TRY(year_v, in.digits(4, 4));
  CORVA_TRY_VOID(in.expect("-"));
  CORVA_TRY(month_v, in.digits(1, 2));
  CORVA_TRY_VOID(in.expect("-"));
  CORVA_TRY(day_v, in.digits(1, 2));
  CORVA_TRY_VOID(in.expect(" "));
  CORVA_TRY(hour_v, in.digits(1, 2));
  CORVA_TRY_VOID(in.expect(":"));
  CORVA_TRY(minute_v, in.digits(1, 2));
  CORVA_TRY_VOID(in.expect(":"));
  CORVA_TRY(second_v, in.digits(1, 2));
  if (!in.at_end()) return std::unexpected(std::string(TRAILING));
  CORVA_TRY(result, to_seconds({year_v, month_v, day_v, hour_v, minute_v, second_v}));
  return result;
}

}  // namespace corva::util
