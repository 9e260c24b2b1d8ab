// The RFC 3339 reader and writer, and the database's naive UTC form. Properties: a text that
// reads writes back as the same instant and offset; any instant written reads back equal.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "util/rfc3339.hpp"

namespace {

using namespace corva;
using std::chrono::nanoseconds;

// Draws the instant from the full signed 64-bit nanosecond range, so times before 1970 are covered
// too.
void written_time_reads_back(FuzzedDataProvider& input) {
  const util::TimePoint time{nanoseconds(input.ConsumeIntegral<std::int64_t>())};
  // The offset is written in hours and minutes, so seconds are cut off, toward zero: 3700 becomes
  // 3660 and -86399 becomes -86340, or -23:59.
  const int offset = input.ConsumeIntegralInRange<int>(-86399, 86399) / 60 * 60;
  const auto format = input.PickValueInArray({util::SecondsFormat::Nanos, util::SecondsFormat::AutoSi});
  const auto parsed = util::parse_rfc3339(util::format_rfc3339(time, offset, format));
  fuzz::require(parsed && parsed->utc == time && parsed->offset_seconds == offset, "a written time reads back equal");
  // floor rounds to the earlier second even before 1970: -1.5 s gives -2 s.
  const auto whole = std::chrono::floor<std::chrono::seconds>(time);
  fuzz::require(util::parse_naive_utc(util::format_naive_utc(whole)) == whole, "a naive UTC time reads back equal");
}

// Tries both readers on the same text; one that neither takes passes. Instants are compared, not
// spellings, as one instant can be written in several ways.
void read_text_writes_back(std::string_view text) {
  const auto parsed = util::parse_rfc3339(text);
  if (parsed) {
    const auto again = util::parse_rfc3339(util::format_rfc3339(parsed->utc, parsed->offset_seconds));
    fuzz::require(again && again->utc == parsed->utc && again->offset_seconds == parsed->offset_seconds,
                  "a time read writes back as the same instant and offset");
  }
  if (const auto naive = util::parse_naive_utc(text)) {
    fuzz::require(util::parse_naive_utc(util::format_naive_utc(*naive)) == *naive, "a naive time writes back");
  }
}

}  // namespace

// FuzzedDataProvider takes the flag from the last byte, so a text seed stays whole at the front.
// An empty input gives false and reads an empty text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    written_time_reads_back(input);
  } else {
    read_text_writes_back(input.ConsumeRemainingBytesAsString());
  }
  return 0;
}
