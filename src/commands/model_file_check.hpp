#pragma once
// Whether a model file on disk loads: the speech engine's own reading of the file, remembered per
// copy (path, size and modification time) so that each copy is read once however often the pages
// ask.

#include <filesystem>
#include <optional>
#include <string>

namespace corva::commands {

// The loader's reason when the file does not load, nothing when it does.
[[nodiscard]] std::optional<std::string> model_file_problem(const std::filesystem::path& path);

}  // namespace corva::commands
