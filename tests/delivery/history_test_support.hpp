/*
 * Gives a test its own empty directory under the system temp path, which the destructor deletes
 * with everything inside.
 */
#pragma once
// A fresh folder per test for database files, removed afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace corva::delivery::testing {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // Parameterized tests have a slash in their names, which would otherwise split the folder name
    // into nested paths.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // The process id separates test binaries running at once; the counter separates folders within
    // one process.
    path_ = std::filesystem::temp_directory_path() /
            ("corva-history-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // With an error_code, a file error during removal cannot throw out of the destructor and
    // terminate the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace corva::delivery::testing
