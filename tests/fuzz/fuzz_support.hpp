#pragma once
// What the harnesses share: a property check that stops the run with a report, a scratch folder
// for readers that take a path, and the input as text or optional texts.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace corva::fuzz {

// A property that does not hold is a fault like a crash: libFuzzer keeps the input.
inline void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// This process's folder for the files a reader is given, removed when the process ends.
inline const std::filesystem::path& scratch_dir() {
  static const corva::testing::TempDir dir;
  return dir.path();
}

inline std::filesystem::path write_scratch_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A short text or none, for the optional fields of a record.
inline std::optional<std::string> optional_text(FuzzedDataProvider& input) {
  if (!input.ConsumeBool()) return std::nullopt;
  return input.ConsumeRandomLengthString(64);
}

}  // namespace corva::fuzz
