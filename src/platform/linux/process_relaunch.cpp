/*
 * Records the running program's path and arguments, and later replaces the process image with a
 * fresh start of the same program. The arguments are read from procfs at capture time and kept in
 * the object, so relaunch() looks nothing up.
 */
#include "platform/process_relaunch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/executable_path.hpp"

namespace corva::platform {

std::expected<ExecRelauncher, std::string> ExecRelauncher::capture() {
  auto executable = current_executable_path();
  if (!executable) return std::unexpected("Failed to find the running executable: " + executable.error().display());
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  // Each argument ends in a NUL, so "a\0\0b\0" gives "a", "" and "b": an empty argument in the
  // middle is kept.
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t end = raw.find('\0', at);
    arguments.push_back(raw.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (arguments.empty()) arguments.push_back(executable->string());
  return ExecRelauncher(std::move(*executable), std::move(arguments));
}

std::expected<void, std::string> ExecRelauncher::relaunch() {
  std::vector<char*> argv;
  argv.reserve(arguments_.size() + 1);
  // The pointers lead into arguments_, which must stay unchanged until execv has read them.
  for (auto& argument : arguments_) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(executable_.c_str(), argv.data());
  // execv returns only when it failed, so the old process is still running here.
  return std::unexpected(std::string("Failed to restart the application: ") + std::strerror(errno));
}

}  // namespace corva::platform
