/*
 * Runs one child process through the given runner and turns each kind of failure into a text that
 * starts with the command's name.
 */
#include "platform/output_command.hpp"

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace corva::platform {

std::expected<std::string, std::string> run_output_command(util::ProcessRunner& runner, std::string_view name,
                                                           std::string program, std::vector<std::string> args) {
  util::ProcessRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.wait = true;
  request.time_limit = OUTPUT_COMMAND_TIME_LIMIT;
  auto output = runner.run(request);
  if (!output) return std::unexpected(fmt::format("{} failed: {}", name, output.error().display()));
  // Tested before the exit status, so that a run ended by the time limit reports the limit and not
  // the child's standard error.
  if (output->timed_out)
    return std::unexpected(fmt::format("{} failed: no answer within {} s", name, OUTPUT_COMMAND_TIME_LIMIT.count()));
  if (!output->success())
    return std::unexpected(fmt::format("{} failed: {}", name, util::utf8_lossy(output->stderr_text)));
  // The text is a member of the result, so without the move it would be copied.
  return std::move(output->stdout_text);
}

}  // namespace corva::platform
