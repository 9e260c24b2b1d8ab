/*
 * Lets tests prepare and inspect files as whole byte sequences, without reporting failures: a file
 * or folder that cannot be opened reads as empty, and a failed write passes silently.
 */
#pragma once
// Helpers for the recording-file tests: a scratch folder and whole-file reads and writes.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.hpp"

namespace corva::engine::testing {

using TempDir = ::corva::testing::TempDir;

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces existing content. The parent folder must already exist, since opening the stream does
// not create it.
inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first, whatever the host's byte order: 16000 is 0x3E80 and gives 80 3E 00 00.
inline std::vector<std::uint8_t> le32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Names of the regular files directly inside `dir`, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // With an error code passed in, a folder that cannot be opened yields an end iterator, so the
  // list stays empty and nothing is thrown.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorting is by byte value, and '-' comes before '.', so
  // "09-1.json" precedes "09.json" in expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace corva::engine::testing
