/*
 * Checks the text forms of time points in both directions: with a numeric offset, with Z, and the
 * plain UTC form without a zone. Writing is compared with exact strings, parsing with the instant
 * and offset it yields or with the exact error text. Further tests send the outermost time points
 * through both directions to show that no nanosecond is lost.
 */
#include "util/rfc3339.hpp"

#include <gtest/gtest.h>

namespace corva::util {
namespace {

using namespace std::chrono;

TimePoint at(sys_days day, hours h, minutes m, seconds s, nanoseconds ns = nanoseconds{0}) {
  return TimePoint{day} + h + m + s + ns;
}

const sys_days MARCH_7_2025 = sys_days{2025y / March / 7};

// AutoSi writes none, three, six or nine digits, the shortest group that loses nothing: 1000ns
// needs six and gives .000001. The fixed formats cut and do not round, so 123456789ns in Micros
// ends in .123456, not .123457.
TEST(Rfc3339, FractionDigitsAreAutomaticOrChosen) {
  const struct {
    nanoseconds fraction;
    SecondsFormat format;
    const char* expected;
  } cases[] = {
      {0ns, SecondsFormat::AutoSi, "2025-03-07T14:05:09+00:00"},
      {123ms, SecondsFormat::AutoSi, "2025-03-07T14:05:09.123+00:00"},
      {123456us, SecondsFormat::AutoSi, "2025-03-07T14:05:09.123456+00:00"},
      {123456789ns, SecondsFormat::AutoSi, "2025-03-07T14:05:09.123456789+00:00"},
      {1000ns, SecondsFormat::AutoSi, "2025-03-07T14:05:09.000001+00:00"},
      {123456789ns, SecondsFormat::Secs, "2025-03-07T14:05:09+00:00"},
      {123456789ns, SecondsFormat::Millis, "2025-03-07T14:05:09.123+00:00"},
      {0ns, SecondsFormat::Millis, "2025-03-07T14:05:09.000+00:00"},
      {123456789ns, SecondsFormat::Micros, "2025-03-07T14:05:09.123456+00:00"},
      {5ns, SecondsFormat::Nanos, "2025-03-07T14:05:09.000000005+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_rfc3339_utc(at(MARCH_7_2025, 14h, 5min, 9s, c.fraction), c.format), c.expected);
}

TEST(Rfc3339, OffsetsAndTheExplicitZ) {
  const TimePoint t = at(MARCH_7_2025, 23h, 30min, 0s);
  // Two hours after 23:30 is past midnight, so the date has to move to 8 March along with the
  // hour.
  EXPECT_EQ(format_rfc3339(t, 2 * 3600), "2025-03-08T01:30:00+02:00");
  EXPECT_EQ(format_rfc3339(t, -(5 * 3600 + 30 * 60)), "2025-03-07T18:00:00-05:30");
  EXPECT_EQ(format_rfc3339(t, 0), "2025-03-07T23:30:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(t, SecondsFormat::AutoSi, UtcSuffix::Z), "2025-03-07T23:30:00Z");
  // Before the epoch the fraction still counts forward from the whole second.
  EXPECT_EQ(format_rfc3339_utc(TimePoint{} - 1ms), "1969-12-31T23:59:59.999+00:00");
  // The local form carries the local offset, never Z.
  const std::string local = format_rfc3339_local(t);
  EXPECT_EQ(local.find('Z'), std::string::npos);
  // The offset depends on the time zone of the machine, so the text itself cannot be compared;
  // reading it back must give the same instant.
  const auto parsed = parse_rfc3339(local);
  ASSERT_TRUE(parsed.has_value()) << local;
  EXPECT_EQ(parsed->utc, t);
}

// The instant and the offset are kept apart: 16:05:09+02:00 gives 14:05:09 UTC and 7200, and
// -05:30 gives -(5 * 3600 + 30 * 60) = -19800. Fraction digits after the ninth are accepted but
// dropped, so .1234567891 still means 123456789ns.
TEST(Rfc3339, ParseAcceptsValidForms) {
  const TimePoint t = at(MARCH_7_2025, 14h, 5min, 9s);
  const struct {
    const char* text;
    TimePoint utc;
    int offset;
  } cases[] = {
      {"2025-03-07T14:05:09+00:00", t, 0},
      {"2025-03-07T14:05:09Z", t, 0},
      {"2025-03-07t14:05:09z", t, 0},
      {"2025-03-07 14:05:09Z", t, 0},
      {"2025-03-07T16:05:09+02:00", t, 7200},
      {"2025-03-07T08:35:09-05:30", t, -19800},
      {"2025-03-07T14:05:09.5Z", t + 500ms, 0},
      {"2025-03-07T14:05:09.123456789Z", t + 123456789ns, 0},
      {"2025-03-07T14:05:09.1234567891Z", t + 123456789ns, 0},
      {"2024-02-29T00:00:00Z", TimePoint{sys_days{2024y / February / 29}}, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->utc, c.utc) << c.text;
    EXPECT_EQ(parsed->offset_seconds, c.offset) << c.text;
  }
}

// The error tells the cases apart: text that stops early, text left over after a complete form, a
// wrong character, or well-formed digits with an impossible value. 29 February is refused for 2025
// but accepted for the leap year 2024 above. The 1677 and 2262 entries with fractions lie one
// nanosecond outside the range.
TEST(Rfc3339, ParseRefusesEverythingElse) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "premature end of input"},
      {"2025-03-07", "premature end of input"},
      {"2025-03-07T14:05:09", "premature end of input"},
      {"2025-03-07T14:05:09+00:00 ", "trailing input"},
      {"2025-03-07T14:05:09Zx", "trailing input"},
      {"2025-3-07T14:05:09Z", "input contains invalid characters"},
      {"2025-03-07X14:05:09Z", "input contains invalid characters"},
      {"2025-03-07T14:05:09.Z", "input contains invalid characters"},
      {"2025-03-07T14:05:09+0000", "input contains invalid characters"},
      {"2025-03-07T14:05:09 +00:00", "input contains invalid characters"},
      {"2025-02-29T00:00:00Z", "input is out of range"},
      {"2025-04-31T00:00:00Z", "input is out of range"},
      {"2025-13-01T00:00:00Z", "input is out of range"},
      {"2025-00-01T00:00:00Z", "input is out of range"},
      {"2025-03-07T24:00:00Z", "input is out of range"},
      {"2025-03-07T12:60:00Z", "input is out of range"},
      {"2025-03-07T12:00:61Z", "input is out of range"},
      {"2025-03-07T12:00:00+24:00", "input is out of range"},
      // Outside the nanosecond range of a time point (the years 1677 to 2262).
      {"0000-01-01T00:00:00-23:59", "input is out of range"},
      {"1677-09-21T00:12:43.145224191Z", "input is out of range"},
      {"2262-04-11T23:47:16.854775808Z", "input is out of range"},
      {"9999-12-31T23:59:59Z", "input is out of range"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(Rfc3339, TheFirstAndLastTimePointsWriteAndReadBack) {
  for (const TimePoint time : {TimePoint::min(), TimePoint::max()}) {
    // 86340 seconds is 23:59, the largest whole-minute offset below the refused 24:00. At the
    // range's ends the shifted local time no longer fits a nanosecond time point, so neither
    // direction may form it as one.
    for (const int offset : {-86340, 0, 86340}) {
      const auto text = format_rfc3339(time, offset, SecondsFormat::Nanos);
      const auto parsed = parse_rfc3339(text);
      ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
      EXPECT_EQ(parsed->utc, time) << text;
      EXPECT_EQ(parsed->offset_seconds, offset) << text;
    }
  }
  // This is one nanosecond after the 1677 text that the parser must refuse.
  EXPECT_EQ(format_rfc3339_utc(TimePoint::min(), SecondsFormat::Nanos), "1677-09-21T00:12:43.145224192+00:00");
}

TEST(Rfc3339, NaiveUtcForm) {
  // The plain form takes whole seconds, and a nanosecond time point does not convert to that
  // without an explicit rounding.
  const sys_seconds t = floor<seconds>(at(MARCH_7_2025, 4h, 5min, 9s));
  EXPECT_EQ(format_naive_utc(t), "2025-03-07 04:05:09");
  ASSERT_TRUE(parse_naive_utc("2025-03-07 04:05:09").has_value());
  EXPECT_EQ(*parse_naive_utc("2025-03-07 04:05:09"), t);
  // This form is stricter than the one with an offset: it takes no fraction and no T between date
  // and time.
  EXPECT_EQ(parse_naive_utc("2025-03-07 04:05:09.5").error(), "trailing input");
  EXPECT_EQ(parse_naive_utc("2025-03-07T04:05:09").error(), "input contains invalid characters");
  EXPECT_EQ(parse_naive_utc("2025-02-30 04:05:09").error(), "input is out of range");
  EXPECT_EQ(parse_naive_utc("2025-03-07").error(), "premature end of input");
}

}  // namespace
}  // namespace corva::util
