#pragma once
// Starting the program again after an update: the executable path and the arguments are taken
// at start-up, because an installed update replaces the file the running process came from.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace corva::platform {

class Relauncher {
 public:
  virtual ~Relauncher() = default;
  // Replaces the process with a fresh start of the program; returns only when that failed.
  [[nodiscard]] virtual std::expected<void, std::string> relaunch() = 0;
};

class ExecRelauncher final : public Relauncher {
 public:
  ExecRelauncher(std::filesystem::path executable, std::vector<std::string> arguments)
      : executable_(std::move(executable)), arguments_(std::move(arguments)) {}
  // The running executable and the process's own arguments (/proc/self/cmdline).
  [[nodiscard]] static std::expected<ExecRelauncher, std::string> capture();

  [[nodiscard]] std::expected<void, std::string> relaunch() override;
  const std::filesystem::path& executable() const { return executable_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

}  // namespace corva::platform
