#pragma once
// Low-level file access shared by the recording writers and the WAV reader: an owned
// descriptor, whole-buffer writes, and error texts in the operating system's wording.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace corva::engine {

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now; the error text when closing reports a failure.
  std::expected<void, std::string> close();

 private:
  int fd_ = -1;
};

enum class OpenMode {
  CreateOrTruncate,  // replace whatever is there
  CreateNew,         // fail with EEXIST when the name is taken
  ReadOnly,
};

// The descriptor, or the errno of the failed open.
std::expected<UniqueFd, int> open_file(const std::filesystem::path& path, OpenMode mode);

// Writes every byte (retrying short writes and interruptions); the errno on failure.
std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);
std::expected<void, int> pwrite_all(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// Reads exactly bytes.size() bytes at `offset`; the number actually read when the file ends
// first, or the errno on failure.
std::expected<std::size_t, int> pread_full(int fd, std::span<std::uint8_t> bytes, std::uint64_t offset);

}  // namespace corva::engine
