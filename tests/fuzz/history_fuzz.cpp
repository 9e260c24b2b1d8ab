// The history store on an in-memory database: rows of any text in, then the listing, retention
// and clearing paths in any order, at any clock time. Property: no call fails (the caller expects
// no database error on a healthy database), and a row reads back as it went in (as UTF-8).

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "delivery/history_manager.hpp"
#include "fuzz/fuzz_support.hpp"
#include "util/clock.hpp"
#include "util/utf8.hpp"

namespace {

using namespace corva;

std::optional<std::string> lossy(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return util::utf8_lossy(*text);
}

struct Store {
  std::shared_ptr<util::ManualClock> clock = std::make_shared<util::ManualClock>();
  delivery::HistoryManager history = *delivery::HistoryManager::new_with_event_bus(":memory:", nullptr, clock);
};

void add_and_read_back(Store& store, FuzzedDataProvider& input) {
  auto text = input.ConsumeRandomLengthString(256);
  auto audio = input.ConsumeRandomLengthString(64);
  const auto duration = input.ConsumeIntegral<std::uint64_t>();
  auto language = fuzz::optional_text(input);
  auto title = fuzz::optional_text(input), process = fuzz::optional_text(input), url = fuzz::optional_text(input);
  const auto expected = text;
  const auto id =
      store.history.add_record_with_context(std::move(text), std::move(audio), duration, language, title, process, url);
  fuzz::require(id.has_value(), "a row is stored");
  const auto newest = store.history.get_recent(1, 0);
  fuzz::require(newest.has_value(), "the newest row is listed");
  // Retention may have removed the row at once (a clock before the epoch keeps nothing old).
  if (!newest->empty() && newest->front().id == *id) {
    // Texts are stored as UTF-8 (a byte that is none as U+FFFD), durations as signed 64-bit numbers.
    const auto& row = newest->front();
    fuzz::require(row.text == util::utf8_lossy(expected), "a row's text reads back");
    fuzz::require(row.language == lossy(language), "a row's language reads back");
    fuzz::require(row.window_title == lossy(title) && row.process_name == lossy(process), "a row's window reads back");
    fuzz::require(row.browser_url == lossy(url), "a row's address reads back");
    const auto stored_duration = std::min<std::uint64_t>(duration, std::numeric_limits<std::int64_t>::max());
    fuzz::require(row.duration_ms == stored_duration, "a row's duration reads back, held to the column's range");
  }
}

void step(Store& store, FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 4)) {
    case 0: add_and_read_back(store, input); break;
    case 1: {
      const auto limit = input.ConsumeIntegral<std::uint64_t>(), offset = input.ConsumeIntegral<std::uint64_t>();
      const auto rows = store.history.get_recent(limit, offset);
      fuzz::require(rows.has_value() && rows->size() <= limit, "a listing holds at most its limit");
      break;
    }
    case 2: {
      delivery::RetentionPolicy policy;
      if (input.ConsumeBool()) policy.mode = delivery::KeepDays{input.ConsumeIntegral<std::uint32_t>()};
      policy.preserve_saved = input.ConsumeBool();
      store.history.set_retention_policy(policy);
      fuzz::require(store.history.cleanup_old_entries().has_value(), "the cleanup runs");
      break;
    }
    case 3: fuzz::require(store.history.clear_all().has_value(), "the history clears"); break;
    default: {
      const auto seconds = std::chrono::seconds(input.ConsumeIntegral<std::int32_t>()) * 4;  // 1834 to 2106
      store.clock->set_now(std::chrono::system_clock::time_point(seconds));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Store store;
  FuzzedDataProvider input(data, size);
  store.history.set_retention_policy({});
  fuzz::require(store.history.clear_all().has_value(), "the history clears");
  store.clock->set_now(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  while (input.remaining_bytes() > 0) step(store, input);
  return 0;
}
