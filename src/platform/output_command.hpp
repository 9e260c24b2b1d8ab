#pragma once
// Runs a short command of the sound-output controls and collects its standard output.

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "util/process.hpp"

namespace corva::platform {

// Time limit of each such command: a hung child must not stall its caller.
inline constexpr auto OUTPUT_COMMAND_TIME_LIMIT = std::chrono::seconds(5);

// Runs `program` with `args` and waits. The error is "<name> failed: " followed by the system's
// error text when it cannot start, by its standard error (invalid UTF-8 replaced) when it ends
// with a failure status, or by a time-out note when the time limit ended it.
[[nodiscard]] std::expected<std::string, std::string> run_output_command(util::ProcessRunner& runner,
                                                                         std::string_view name, std::string program,
                                                                         std::vector<std::string> args);

}  // namespace corva::platform
