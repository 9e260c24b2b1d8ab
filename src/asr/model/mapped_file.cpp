/*
 * Maps a regular, non-empty file read-only and unmaps it when its owner goes away. A null data_
 * means that nothing is owned, and the destructor and both move operations rely on that.
 */
#include "asr/model/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "util/file_descriptor.hpp"

namespace corva::asr {

std::expected<MappedFile, std::string> MappedFile::open(const std::string& path) {
  // Non-blocking, so that a FIFO is refused at once instead of waiting for a writer.
  const util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::unexpected(fmt::format("cannot open '{}': {}", path, std::strerror(errno)));
  struct stat st {};
  // Directories, devices and FIFOs stop here, since st_size is used as the mapping length below.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected(fmt::format("'{}' is not a regular file", path));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap rejects a length of zero, so an empty file gets its own message first.
  if (size == 0) return std::unexpected(fmt::format("'{}' is empty", path));
  // The mapping outlives the descriptor.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return std::unexpected(fmt::format("cannot map '{}': {}", path, std::strerror(errno)));
  return MappedFile(static_cast<const std::byte*>(data), size);
}

// Clearing the source keeps its destructor from unmapping the same pages a second time.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the pages it is about to keep.
  if (this != &other) {
    if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
}

}  // namespace corva::asr
