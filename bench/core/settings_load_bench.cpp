// Loading a large settings file (a long custom vocabulary), as the start-up does. The start-up
// reads the file once, so its settings cost is one of these loads (it was about four).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/environment.hpp"
#include "core/settings_file.hpp"
#include "util/log.hpp"

namespace {

namespace fs = std::filesystem;
using corva::core::AppSettings;

// A settings file of about `megabytes` MB in a fresh folder.
fs::path folder_with_settings_of(std::size_t megabytes) {
  const fs::path folder = fs::temp_directory_path() / ("corva-settings-bench-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  AppSettings settings = AppSettings::defaults(false);
  const std::string word = "a-custom-vocabulary-entry-of-some-length";
  settings.custom_words.assign(megabytes * 1024 * 1024 / (word.size() + 8), word);
  if (!corva::core::save_settings_to(settings, folder)) std::abort();
  return folder;
}

void BM_LoadSettingsFile(benchmark::State& state) {
  corva::util::log::set_max_level(corva::util::log::Level::Warn);
  const fs::path folder = folder_with_settings_of(static_cast<std::size_t>(state.range(0)));
  const auto bytes = fs::file_size(folder / "settings.json");
  const corva::core::MapEnvironment no_overrides;
  for (auto _ : state) {
    AppSettings loaded = corva::core::load_settings_from(folder, no_overrides);
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["reads_per_start"] = 1;
  state.SetLabel("target: one read per start");
  fs::remove_all(folder);
}
BENCHMARK(BM_LoadSettingsFile)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
