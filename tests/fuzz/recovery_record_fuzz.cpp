// The recovery record as a crash left it (any bytes, a torn last line included), then one more
// record for a job of any texts at any clock time. Properties: what was there is kept, the new
// record stands on a line of its own and is one JSON object.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "delivery/persistence.hpp"
#include "fuzz/fuzz_support.hpp"
#include "support/read_file.hpp"
#include "util/clock.hpp"

namespace {

using namespace corva;
namespace persistence = delivery::coordinator_persistence;

delivery::PersistenceJob job_from(FuzzedDataProvider& input) {
  delivery::PersistenceJob job;
  job.text = input.ConsumeRandomLengthString(256);
  job.language = input.ConsumeRandomLengthString(16);
  job.window_title = fuzz::optional_text(input);
  job.process_name = fuzz::optional_text(input);
  job.browser_url = fuzz::optional_text(input);
  job.duration_ms = input.ConsumeIntegral<std::uint64_t>();
  if (input.ConsumeBool()) job.audio_samples.emplace(input.ConsumeIntegralInRange<std::size_t>(0, 64), 0.0f);
  return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto job = job_from(input);
  const auto reason = input.ConsumeRandomLengthString(32);
  auto clock = std::make_shared<util::ManualClock>(
      std::chrono::system_clock::time_point(std::chrono::seconds(input.ConsumeIntegral<std::int32_t>()) * 4));
  const auto left = input.ConsumeRemainingBytesAsString();

  const auto& folder = fuzz::scratch_dir();
  const auto path = fuzz::write_scratch_file(folder / persistence::kRecoveryFileName, left);
  delivery::PersistenceEnvironment env;
  env.clock = clock;
  env.app_data_dir = [&folder]() -> core::Result<std::filesystem::path> { return folder; };
  persistence::write_recovery_record(env, job, reason);

  const auto written = corva::testing::read_file(path);
  fuzz::require(written.starts_with(left), "the records already there are kept");
  std::string_view added = std::string_view(written).substr(left.size());
  if (!left.empty() && left.back() != '\n') {
    fuzz::require(added.starts_with('\n'), "a torn last line is ended first");
    added.remove_prefix(1);
  }
  fuzz::require(added.ends_with('\n') && added.find('\n') == added.size() - 1, "the record is one line");
  const auto record = nlohmann::json::parse(added, nullptr, false);
  fuzz::require(record.is_object() && record["text"].is_string(), "the record is one JSON object");
  return 0;
}
