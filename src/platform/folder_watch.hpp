#pragma once
// Watching one folder for entries that appear, disappear, are renamed or finish being written.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corva::platform {

// Stops watching when destroyed.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

// Called with the name of each entry concerned (both names of a rename).
using FolderChange = std::function<void(std::string_view entry_name)>;

// Watches `folder` on the calling thread's main context (GIO): the callback runs there. Changes
// within a file that is still being written are not reported, only its end.
[[nodiscard]] std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(const std::filesystem::path& folder,
                                                                                    FolderChange on_change);

}  // namespace corva::platform
