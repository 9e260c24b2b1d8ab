/*
 * Gives diagnostics tests a DiagnosticsEnvironment whose paths lie in a fresh temporary folder,
 * plus helpers to put files there and read archives back. The fixture wires callbacks and pointers
 * in the environment to its own members, so code under test sees a fixed clock, process id,
 * version and time zone. A test changes those members or writes files, runs the code with `env`,
 * then inspects the folder or passes an archive to read_zip.
 */
#pragma once
// A diagnostics environment on a temporary data folder: a manual clock, a recording process
// runner, a counter of its own, and a ZIP reader (libzip) for the archives it writes.

#include <zip.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/settings_file.hpp"
#include "shell/diagnostics.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/process_fake.hpp"
#include "support/read_file.hpp"

namespace corva::shell::diagnostics::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, std::string_view bytes) {
  // Nested paths such as logs/x.log work without setup. The temporary stream closes at the end of
  // its statement, so the bytes can be read once this returns; an existing file is replaced.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

using corva::testing::read_file;

// Runs with TZ set, so local times are known.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(std::string zone) : env_("TZ", std::move(zone)) { ::tzset(); }
  ~ScopedTimeZone() { ::tzset(); }

 private:
  corva::testing::ScopedEnv env_;
};

struct ZipEntry {
  std::string name;
  std::string content;
  zip_uint16_t compression = 0;
  zip_uint32_t attributes = 0;
};

inline std::vector<ZipEntry> read_zip(const fs::path& path) {
  int error = 0;
  // ZIP_CHECKCONS makes libzip refuse an inconsistent archive, so an empty result can mean a
  // rejected file as well as one without entries.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return {};
  std::vector<ZipEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    ZipEntry entry;
    // The name belongs to the archive handle, so it is copied before zip_discard frees it.
    entry.name = stat.name;
    entry.compression = stat.comp_method;
    zip_uint8_t system = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &entry.attributes);
    entry.content.resize(stat.size);
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file) {
      zip_fread(file, entry.content.data(), stat.size);
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  zip_discard(archive);
  return entries;
}

inline std::vector<std::string> entry_names(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

class DiagnosticsFixture {
 public:
  // 2026-03-07T14:05:09.007Z
  static constexpr std::chrono::milliseconds kStart{1772892309007};

  // The data folder is `folder_name` in a fresh temporary folder.
  explicit DiagnosticsFixture(const std::string& folder_name = "data") : data(temp.path() / folder_name) {
    fs::create_directories(data);
    // The callbacks capture `this`, so a copy of `env` must not outlive the fixture. The atomic
    // counter makes the fixture itself impossible to copy or move.
    env.app_data_dir = [this]() -> PathResult { return data; };
    env.log_dir = [this]() -> PathResult {
      fs::create_directories(logs());
      return logs();
    };
    env.current_log_file = [this]() -> PathResult { return log_file(); };
    env.load_settings = [this]() -> std::optional<core::AppSettings> {
      return core::load_settings_from(data, no_overrides);
    };
    env.clock = &clock;
    env.runner = &runner;
    env.process_id = 4242;
    env.export_counter = &counter;
    env.app_version = "1.0.15";
    env.open_program = "xdg-open";
  }

  fs::path logs() const { return data / "logs"; }
  fs::path log_file() const { return logs() / "app-2026-03-07.log"; }
  fs::path diagnostics() const { return data / "diagnostics"; }

  // Declaration order matters: `data` is built from temp.path(), and `env` comes last because it
  // points at the members above it.
  corva::testing::TempDir temp;
  ScopedTimeZone utc{"UTC"};
  fs::path data;
  util::ManualClock clock{std::chrono::system_clock::time_point(kStart)};
  util::RecordingProcessRunner runner;
  std::atomic<std::uint64_t> counter{0};
  core::MapEnvironment no_overrides;
  DiagnosticsEnvironment env;
};

}  // namespace corva::shell::diagnostics::testing
