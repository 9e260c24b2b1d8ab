#pragma once
// An owned file descriptor and whole-buffer reads and writes on raw descriptors.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "util/error_values.hpp"

namespace corva::util {

// Closes its descriptor when it goes away; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes the held descriptor (ignoring a failure) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now and reports the close's own failure (an interrupted close has closed too).
  [[nodiscard]] std::expected<void, IoError> close();

 private:
  int fd_ = -1;
};

// Writes every byte, retrying short writes and interruptions; the errno on failure (EIO when
// the system accepts nothing).
[[nodiscard]] std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<void, int> write_all(int fd, std::string_view bytes);
[[nodiscard]] std::expected<void, int> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// Reads bytes.size() bytes at `offset`: the number actually read when the file ends first, or
// the errno on failure.
[[nodiscard]] std::expected<std::size_t, int> pread_full(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset);

}  // namespace corva::util
