#include "util/scoped_environment.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corva::util {
namespace {

std::optional<std::string> read(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Inside the scope the variable has the given value (or none); after it, the one it had before.
TEST(ScopedEnvironmentVariable, PutsTheOldValueBack) {
  constexpr const char* kName = "CORVA_SCOPED_ENVIRONMENT_TEST";
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> inside;
  };
  for (const Case& c : {Case{std::nullopt, "set"}, Case{"old", "new"}, Case{"old", std::nullopt}, Case{"old", ""},
                        Case{std::nullopt, std::nullopt}}) {
    if (c.before)
      ::setenv(kName, c.before->c_str(), 1);
    else
      ::unsetenv(kName);
    {
      ScopedEnvironmentVariable scoped(kName, c.inside);
      EXPECT_EQ(read(kName), c.inside);
    }
    EXPECT_EQ(read(kName), c.before);
  }
  ::unsetenv(kName);
}

}  // namespace
}  // namespace corva::util
