/*
 * Checks the parsing and the ordering of version numbers, with pairs among them that a plain text
 * comparison would put the wrong way round.
 */
#include <gtest/gtest.h>

#include "platform/updater/semver.hpp"

namespace corva::platform {
namespace {

TEST(SemVer, OrdersBySemanticVersionRules) {
  struct Case {
    std::string lower;
    std::string higher;
  };
  // Numbers compare as numbers, so 9 is below 10 both in the version and after the hyphen. A
  // pre-release is below its release, a numeric part below one with letters, and `a` below the
  // longer `a.1`.
  const std::vector<Case> cases = {
      {"1.0.15", "1.0.16"},
      {"1.0.9", "1.0.10"},
      {"1.9.0", "1.10.0"},
      {"1.0.16-beta", "1.0.16"},
      {"1.0.16-alpha", "1.0.16-beta"},
      {"1.0.16-2", "1.0.16-10"},
      {"1.0.16-9", "1.0.16-a"},
      {"1.0.16-a", "1.0.16-a.1"},
      {"0.99.99", "1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lower + " < " + c.higher);
    auto lower = SemVer::parse(c.lower);
    auto higher = SemVer::parse(c.higher);
    ASSERT_TRUE(lower && higher);
    EXPECT_LT(*lower, *higher);
  }
  // Build data and a leading `v` do not count in the comparison.
  EXPECT_EQ(*SemVer::parse("1.0.15+build.7"), *SemVer::parse("v1.0.15"));
}

TEST(SemVer, RefusesWhatIsNoVersion) {
  // Leading zeros are refused in the version and in a numeric pre-release part, and a hyphen or
  // plus must be followed by something.
  for (const char* text : {"", "1.0", "1.0.15.2", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01", "1.0.0+", "latest"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(SemVer::parse(text));
  }
}

}  // namespace
}  // namespace corva::platform
