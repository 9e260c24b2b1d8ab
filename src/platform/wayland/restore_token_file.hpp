#pragma once
// The RemoteDesktop portal's restore token, kept in a file of its own across starts. The token is
// a grant: the file is the user's alone (0600), replaced whole, and its content is never logged.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corva::platform::wayland {

// The file's name in the application data folder.
inline constexpr const char* kRestoreTokenFileName = "remote-desktop-restore-token";

class RestoreTokenFile {
 public:
  explicit RestoreTokenFile(std::filesystem::path path) : path_(std::move(path)) {}

  // The stored token; nothing when there is none (or it cannot be read).
  [[nodiscard]] std::optional<std::string> load() const;
  // Replaces the stored token atomically.
  [[nodiscard]] std::expected<void, std::string> store(std::string_view token) const;
  // Forgets the stored token; a missing file is no failure.
  void drop() const;

 private:
  std::filesystem::path path_;
};

}  // namespace corva::platform::wayland
