// The update feed's reply: any status and body against any running version. Property: an update
// offered is newer than the running version, when that is a version.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.hpp"
#include "platform/updater/feed_updater.hpp"
#include "platform/updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corva::platform::SemVer;
  FuzzedDataProvider input(data, size);
  const long status = input.ConsumeBool() ? 200 : input.ConsumeIntegral<std::int16_t>();
  const auto current = input.ConsumeRandomLengthString(32);
  const auto body = input.ConsumeRemainingBytesAsString();
  const auto reply = corva::platform::parse_feed_reply(status, body, current);
  if (!reply || !reply->has_value()) return 0;
  const auto offered = SemVer::parse((*reply)->version);
  const auto running = SemVer::parse(current);
  corva::fuzz::require(offered.has_value(), "an update's version is a version");
  // Any version is newer than a running one that is not a version.
  if (running) corva::fuzz::require(*offered > *running, "an update is newer than the running version");
  return 0;
}
