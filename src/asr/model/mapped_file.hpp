/*
 * Owns one mapping by pointer and size, which moves hand over at an unchanged address.
 */
#pragma once
// A whole file mapped read-only into memory.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace corva::asr {

class MappedFile {
 public:
  [[nodiscard]] static std::expected<MappedFile, std::string> open(const std::string& path);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // The span is valid as long as the mapping is owned by this object or one it was moved into; it
  // is empty when nothing is mapped.
  std::span<const std::byte> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const std::byte* data, std::size_t size) : data_(data), size_(size) {}
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace corva::asr
