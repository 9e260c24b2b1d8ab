#pragma once
// Child processes: a program and its argument vector (never a shell), run with an optional
// wait, captured standard output and error, and a time limit after which the child is killed.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "util/error_values.hpp"

namespace corva::util {

struct ProcessRequest {
  ProcessRequest() = default;
  ProcessRequest(std::string program_name, std::vector<std::string> arguments = {})  // NOLINT
      : program(std::move(program_name)), args(std::move(arguments)) {}

  std::string program;  // looked up in PATH when it has no '/'
  std::vector<std::string> args;
  // false: start the child and return at once (it is reaped in the background and still killed
  // at the time limit); the output's fields then stay empty.
  bool wait = true;
  // Killed (SIGKILL) when still running after this long; nullopt: no limit.
  std::optional<std::chrono::milliseconds> time_limit = std::chrono::seconds(30);
  std::optional<std::string> stdin_data;  // written to the child's standard input, then closed
  // false: the child's standard streams are /dev/null (nothing it starts can hold a pipe of
  // ours open) and a waited run ends when the child does; the output texts stay empty.
  bool capture_output = true;
  // false (runs without captured output only): a waited child still running at the time limit
  // is left running and reaped in the background; the output then says `still_running`.
  bool kill_at_time_limit = true;

  bool operator==(const ProcessRequest&) const = default;
};

struct ProcessOutput {
  std::optional<int> exit_code;  // set when the child exited normally
  std::optional<int> signal;     // set when a signal ended it
  bool timed_out = false;        // the time limit killed it (signal is then SIGKILL)
  bool still_running = false;    // the time limit passed and the child was left running
  std::string stdout_text;       // raw bytes
  std::string stderr_text;

  bool success() const { return exit_code == 0; }
  // Rust's ExitStatus display: "exit status: 1" or "signal: 9 (SIGKILL)".
  std::string status_text() const;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Fails only when the child cannot be started (e.g. NotFound for an unknown program).
  [[nodiscard]] virtual std::expected<ProcessOutput, IoError> run(const ProcessRequest& request) = 0;
};

// Runs real child processes (fork/exec, no shell).
class SystemProcessRunner final : public ProcessRunner {
 public:
  [[nodiscard]] std::expected<ProcessOutput, IoError> run(const ProcessRequest& request) override;
};

// The process-wide real runner.
ProcessRunner& system_process_runner();

// Runs a tool that must exit with status 0. The error names the tool (its program name as given):
// "NAME could not be started: …", "NAME did not finish within N ms", or
// "NAME failed (STATUS)" followed by ": " and its error output, when it wrote any.
[[nodiscard]] std::expected<ProcessOutput, std::string> run_to_success(ProcessRunner& runner,
                                                                       const ProcessRequest& request);

}  // namespace corva::util
