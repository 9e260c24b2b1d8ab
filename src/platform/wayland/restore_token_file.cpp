/*
 * Keeps one token as the whole content of a file. A new token is written in full under a staging
 * name and then renamed over the old one, so a failed write leaves the earlier token in place.
 */
#include "platform/wayland/restore_token_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "platform/durable_file.hpp"

namespace corva::platform::wayland {

std::optional<std::string> RestoreTokenFile::load() const {
  std::ifstream file(path_, std::ios::binary);
  if (!file) return std::nullopt;
  std::string token((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An empty file counts as no token.
  if (file.bad() || token.empty()) return std::nullopt;
  return token;
}

std::expected<void, std::string> RestoreTokenFile::store(std::string_view token) const {
  auto fail = [this](std::string_view step, const util::IoError& error) -> std::expected<void, std::string> {
    return std::unexpected(fmt::format("could not {} {}: {}", step, path_.string(), error.display()));
  };
  std::filesystem::path staged = path_;
  // For "token" this gives "token.new" in the same directory, so the rename stays within one file
  // system.
  staged += ".new";
  (void)remove_file(staged);
  auto file = DurableFile::create_new(staged, 0600);
  if (!file) return fail("create the staging file of", file.error());
  auto written = file->write_all(token);
  // Each step runs only if the one before succeeded, so `written` keeps the first error.
  if (written) written = file->sync();
  if (written) written = file->close();
  if (written) written = rename_file(staged, path_);
  if (!written) {
    (void)remove_file(staged);
    return fail("write", written.error());
  }
  (void)sync_directory(path_.parent_path());
  return {};
}

void RestoreTokenFile::drop() const {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace corva::platform::wayland
