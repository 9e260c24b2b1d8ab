#pragma once
// The home folder that the system's user database records for the running user.

#include <filesystem>
#include <optional>

namespace corva::platform {

// Nothing when the user has no entry or the entry has no home folder.
[[nodiscard]] std::optional<std::filesystem::path> account_home_folder();

}  // namespace corva::platform
