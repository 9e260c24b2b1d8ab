// Log redaction on any log text with the running user's home folder planted in it as a path of its
// own. Property: the user name of the home folder never appears in the redacted copy.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "shell/redaction.hpp"

namespace {

constexpr std::string_view kUser = "zq9user";
constexpr std::array<std::string_view, 3> kHomes = {"/home/zq9user", "/var/home/zq9user", "/srv/zq9user"};
// What stands around a path in a log line; "/" after the folder begins a path inside it.
constexpr std::array<char, 7> kBefore = {' ', '\'', '"', '=', '(', ':', '\n'};
constexpr std::array<char, 7> kAfter = {' ', '\'', '"', '/', ')', ',', '\n'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace redaction = corva::shell::redaction;
  FuzzedDataProvider input(data, size);
  const auto home = input.PickValueInArray(kHomes);
  const char before_home = input.PickValueInArray(kBefore), after_home = input.PickValueInArray(kAfter);
  const auto before = input.ConsumeRandomLengthString(256);
  const auto after = input.ConsumeRemainingBytesAsString();
  if (before.find(kUser) != std::string::npos || after.find(kUser) != std::string::npos) return 0;

  const redaction::HomeFolders homes{{std::string(home)}};
  const auto text = before + before_home + std::string(home) + after_home + after;
  const auto redacted = redaction::redact_diagnostics_log_content(text, homes);
  corva::fuzz::require(redacted.find(kUser) == std::string::npos, "the home folder's user name is redacted");
  return 0;
}
