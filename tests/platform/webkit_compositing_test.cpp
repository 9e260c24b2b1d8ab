#include "platform/webkit_compositing.hpp"

#include <gtest/gtest.h>

namespace corva::platform {
namespace {

// As WebKitGTK 2.50 reads its switch: only "0" (or no value at all) leaves compositing on.
TEST(WebkitCompositing, OnlyZeroOrAbsenceLeavesCompositingOn) {
  struct Case {
    const char* value;
    bool disabled;
  };
  for (const Case& c :
       {Case{nullptr, false}, Case{"0", false}, Case{"1", true}, Case{"", true}, Case{"00", true}, Case{"yes", true}}) {
    EXPECT_EQ(webkit_compositing_disabled(c.value), c.disabled) << (c.value != nullptr ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace corva::platform
