#pragma once
// Helpers of the settings and data-folder tests: whole-file reads and writes.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"
#include "support/read_file.hpp"

namespace corva::test {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using corva::testing::read_file;

}  // namespace corva::test
