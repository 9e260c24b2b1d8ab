/*
 * Takes the file's size and modification time first, then looks under one mutex for a verdict
 * stored with the same pair. On a match the stored answer is given back; otherwise the loader runs
 * and its result replaces the entry for that path.
 */
#include "commands/model_file_check.hpp"

#include <map>
#include <mutex>
#include <system_error>

#include "asr/model/model.hpp"

namespace corva::commands {
namespace {

namespace fs = std::filesystem;

struct Copy {
  std::uintmax_t size = 0;
  fs::file_time_type modified;
  bool operator==(const Copy&) const = default;
};

struct Checked {
  Copy copy;
  std::optional<std::string> problem;
};

std::optional<Copy> copy_of(const fs::path& path) {
  std::error_code error;
  Copy copy{fs::file_size(path, error), {}};
  if (error) return std::nullopt;
  copy.modified = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return copy;
}

}  // namespace

std::optional<std::string> model_file_problem(const fs::path& path) {
  static std::mutex mutex;
  static std::map<fs::path, Checked> checked;
  const auto copy = copy_of(path);
  // Held through the load as well, so a second caller asking about the same file waits and finds
  // the first one's entry.
  std::lock_guard lock(mutex);
  if (copy) {
    if (auto known = checked.find(path); known != checked.end() && known->second.copy == *copy)
      return known->second.problem;
  }
  auto loaded = asr::load_model(path.string());
  std::optional<std::string> problem;
  if (!loaded) problem = std::move(loaded.error());
  // A file whose size or time could not be read is not remembered.
  if (copy) checked[path] = Checked{*copy, problem};
  return problem;
}

}  // namespace corva::commands
