/*
 * Checks descriptor ownership on the two ends of a pipe, and the read and write helpers on a
 * temporary file that is unlinked while open, so nothing stays on disk.
 */
#include "util/file_descriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corva::util {
namespace {

// F_GETFD fails on a closed number. Numbers are reused, so ask before anything else is opened.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesExactlyWhatItOwns) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  {
    UniqueFd first(raw[0]);
    UniqueFd second(raw[1]);
    first = std::move(second);  // raw[0] closed, raw[1] now owned by `first`
    EXPECT_FALSE(is_open(raw[0]));
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(first.get(), raw[1]);
    // release() gives up ownership without closing; reset() below takes the same descriptor back,
    // so that close() has something to close.
    const int released = first.release();
    EXPECT_TRUE(is_open(released));
    first.reset(released);
    EXPECT_TRUE(first.close().has_value());
    EXPECT_FALSE(is_open(raw[1]));
    EXPECT_TRUE(first.close().has_value());  // nothing left to close
  }
}

TEST(FileDescriptorIo, WholeWritesAndShortReads) {
  char name[] = "/tmp/corva-fd-XXXXXX";
  UniqueFd file(::mkstemp(name));
  ASSERT_TRUE(file.valid());
  ::unlink(name);
  ASSERT_TRUE(write_all(file.get(), std::string_view("hello world")));
  const std::uint8_t patch[] = {'W'};
  // Offset 6 is the w of "hello world", so only that letter changes.
  ASSERT_TRUE(pwrite_all(file.get(), patch, 6));
  std::uint8_t bytes[16] = {};
  auto got = pread_full(file.get(), bytes, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 11u);  // the file ends first
  EXPECT_EQ(std::string(bytes, bytes + *got), "hello World");
  EXPECT_EQ(write_all(-1, std::string_view("x")).error(), EBADF);
}

}  // namespace
}  // namespace corva::util
