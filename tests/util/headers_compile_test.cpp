// Every shared header compiles on its own in one translation unit.
#include "core/errors.hpp"
#include "util/ascii_case.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"
#include "util/error_values.hpp"
#include "util/file_descriptor.hpp"
#include "util/numeric.hpp"
#include "util/poisonable.hpp"
#include "util/process.hpp"
#include "util/process_fake.hpp"
#include "util/rfc3339.hpp"
#include "util/rust_forms.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

// Puts the templates to use, since including a header only parses them and errors in their bodies
// may show only on instantiation.
TEST(Headers, ChannelAndPoisonableInstantiate) {
  auto [tx, rx] = corva::util::channel<int>();
  ASSERT_TRUE(tx.send(1).has_value());
  EXPECT_EQ(rx.recv().value(), 1);
  corva::util::Poisonable<int> lock(3);
  // Two dereferences lead from the result of lock() to the guarded 3.
  EXPECT_EQ(**lock.lock(), 3);
  // The fraction is cut, not rounded to 2.
  EXPECT_EQ(corva::util::saturating_cast<int>(1.5), 1);
}
