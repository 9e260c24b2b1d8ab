#pragma once
// Replacing a file's content so that readers see either the old or the new bytes: the
// bytes go to a temporary file ".<name>.tmp-XXXXXX" in the same folder, are flushed, and the
// temporary file is renamed over the target. A symbolic link is followed: its target is replaced
// and the link stays.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "util/error_values.hpp"

namespace corva::core {

// Gives the file `mode` when set; otherwise keeps the mode of an existing target (0644 for a new one).
[[nodiscard]] std::expected<void, util::IoError> replace_file_contents(const std::filesystem::path& path,
                                                                       std::string_view bytes,
                                                                       std::optional<mode_t> mode = std::nullopt);

// The permission bits of a regular file (through symbolic links); nothing for anything else.
[[nodiscard]] std::optional<mode_t> regular_file_mode(const std::filesystem::path& path);

// Removes the temporary files that replacing `path` left behind when it was cut off (a crash),
// skipping those this process is writing now. Only regular files of this user are touched.
// Returns the files removed.
std::vector<std::filesystem::path> remove_stale_temporary_files(const std::filesystem::path& path);

// The whole file's bytes. Only a regular file (or a link to one) is read; one of more than
// `limit` bytes is refused.
[[nodiscard]] std::expected<std::string, util::IoError> read_file_bytes(
    const std::filesystem::path& path, std::optional<std::size_t> limit = std::nullopt);

}  // namespace corva::core
