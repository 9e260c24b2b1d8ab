#pragma once
// A file written straight to the system (no user-space buffer), flushed to the disk on request,
// and the folder flush that makes a rename inside it durable.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "util/error_values.hpp"

namespace corva::platform {

class DurableFile {
 public:
  // Creates or truncates for writing; `mode` before the process's file-creation mask.
  [[nodiscard]] static std::expected<DurableFile, util::IoError> create(const std::filesystem::path& path, mode_t mode);
  // Creates a file that must not exist yet (O_EXCL), open for writing and reading back.
  [[nodiscard]] static std::expected<DurableFile, util::IoError> create_new(const std::filesystem::path& path,
                                                                            mode_t mode);
  DurableFile(DurableFile&& other) noexcept;
  DurableFile& operator=(DurableFile&& other) noexcept;
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;
  ~DurableFile();

  // Writes all bytes (retrying short writes and interruptions).
  [[nodiscard]] std::expected<void, util::IoError> write_all(std::span<const char> bytes);
  // pread of up to `buffer.size()` bytes at `offset` of a file made by `create_new`; 0 at the end.
  [[nodiscard]] std::expected<std::size_t, util::IoError> read_at(std::uint64_t offset, std::span<char> buffer);
  // fsync: the content is on the disk when this succeeds.
  [[nodiscard]] std::expected<void, util::IoError> sync();
  [[nodiscard]] std::expected<void, util::IoError> close();

 private:
  explicit DurableFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// fsync of a folder: the names created or renamed in it are on the disk.
[[nodiscard]] std::expected<void, util::IoError> sync_directory(const std::filesystem::path& folder);

// rename(2): replaces `to` atomically.
[[nodiscard]] std::expected<void, util::IoError> rename_file(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// unlink(2); NotFound is reported like any other failure.
[[nodiscard]] std::expected<void, util::IoError> remove_file(const std::filesystem::path& path);

}  // namespace corva::platform
