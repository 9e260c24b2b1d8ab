// The semantic-version reader and its order. Property: the order of any three versions read is
// total and consistent (antisymmetric, transitive, equal exactly when it says equivalent).

#include <fuzzer/FuzzedDataProvider.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_support.hpp"
#include "platform/updater/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using corva::fuzz::require;
  using corva::platform::SemVer;
  FuzzedDataProvider input(data, size);
  const auto a = SemVer::parse(input.ConsumeRandomLengthString(64));
  const auto b = SemVer::parse(input.ConsumeRandomLengthString(64));
  const auto c = SemVer::parse(input.ConsumeRemainingBytesAsString());
  if (!a || !b) return 0;
  const auto ab = *a <=> *b, ba = *b <=> *a;
  require((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "the order is antisymmetric");
  require((*a == *b) == (ab == 0), "equal exactly when equivalent");
  require((*a <=> *a) == 0, "the order is reflexive");
  if (!c) return 0;
  const auto bc = *b <=> *c, ac = *a <=> *c;
  if (ab <= 0 && bc <= 0) require(ac <= 0, "the order is transitive");
  if (ab == 0) require(ac == bc, "equivalent versions order alike");
  return 0;
}
