/*
 * Finds the real user's home folder in the account database, without reading HOME; a failed lookup
 * or an empty entry gives nullopt.
 */
#include "platform/user_home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace corva::platform {

std::optional<std::filesystem::path> account_home_folder() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // The entry's strings live in this buffer, so the path is copied out before returning.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  // An unknown user can return 0 with a null result, so both are tested.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  if (result->pw_dir == nullptr || result->pw_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(result->pw_dir);
}

}  // namespace corva::platform
