// The launch-agent form of autostart: property list, user id, launchctl bootout.

#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/autostart.hpp"
#include "platform/files.hpp"
#include "util/log.hpp"
#include "util/rust_forms.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::core::autostart {
namespace {

using util::lossy_text;

// Rust's u32 reading of a decimal text (a leading '+' accepted), with its error texts.
std::expected<std::uint32_t, std::string> parse_u32(std::string_view text) {
  // Empty text is refused here, since the loop below would not run and would leave 0, a valid user
  // id.
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  // The sign is dropped only when something follows it, so "+" alone reaches the loop and is
  // refused as an invalid digit, while "+501" gives 501.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing: it is at most 4294967295
    // before a step, so at most 42949672959 after it. 4294967295 is accepted and 4294967296 is
    // refused at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max())
      return std::unexpected(std::string("number too large to fit in target type"));
  }
  return static_cast<std::uint32_t>(value);
}

// Shared by the id and launchctl calls. Both need the child to finish, since its exit status and
// output are read afterwards, and the time limit keeps a hanging child from blocking the caller
// for good.
util::ProcessRequest child_request(std::string program, std::vector<std::string> args) {
  util::ProcessRequest request;
  request.program = std::move(program);
  request.args = std::move(args);
  request.wait = true;
  request.time_limit = CHILD_TIME_LIMIT;
  return request;
}

// Fails in three separate ways, each with its own message: the command could not be run, it ended
// with a failure status, or its output was not a number.
std::expected<std::uint32_t, CorvaError> user_id_from_id_command(util::ProcessRunner& runner) {
  const auto output = runner.run(child_request("id", {"-u"}));
  if (!output)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to execute 'id -u': {}", output.error().display())));
  if (!output->success())
    return std::unexpected(CorvaError::platform(fmt::format("'id -u' failed with status {}: {}", output->status_text(),
                                                            util::utf8_lossy(output->stderr_text))));
  const std::string text = util::utf8_lossy(output->stdout_text);
  // id ends its output with a newline, which parse_u32 would refuse as a digit: "501\n" must
  // become "501" first.
  const std::string_view trimmed = util::trim(text);
  auto uid = parse_u32(trimmed);
  if (!uid)
    return std::unexpected(CorvaError::platform(fmt::format("Failed to parse UID '{}': {}", trimmed, uid.error())));
  return *uid;
}

}  // namespace

std::expected<std::filesystem::path, CorvaError> launch_agent_path(const AutostartPlatform& platform) {
  const auto home = platform.getenv("HOME");
  // Stays empty while HOME is usable, so the text serves as both the failure flag and the reason
  // in the message.
  std::string problem;
  if (!home)
    problem = "environment variable not found";
  else if (!util::is_valid_utf8(*home))
    problem = fmt::format("environment variable was not valid unicode: {}", util::debug_str(*home));
  if (!problem.empty())
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to resolve HOME for launch agent path: {}", problem)));
  return std::filesystem::path(*home) / "Library" / "LaunchAgents" / LAUNCH_AGENT_FILE_NAME;
}

// Works in one pass over the input, so the '&' of an inserted entity is not escaped again: "R&D"
// becomes "R&amp;D". Bytes of multi-byte UTF-8 characters never equal these five ASCII characters
// and are copied unchanged.
std::string xml_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// The program is a single element of ProgramArguments, so a path with spaces needs no quoting. The
// path is escaped here, so callers must pass it unescaped; LABEL holds no special characters and
// goes in as it is. RunAtLoad makes launchd start the program as soon as it loads the agent, which
// happens at login.
std::string launch_agent_plist(std::string_view program_path) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>{}</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>{}</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n",
      LABEL, xml_escape(program_path));
}

// Prefers the UID variable and asks the id command only when the variable is unset or not valid
// UTF-8; shells often set UID without exporting it. A value that is present but not a number, even
// an empty one, is an error and does not fall back to the command.
std::expected<std::uint32_t, CorvaError> user_id(const AutostartPlatform& platform) {
  const auto raw = platform.getenv("UID");
  if (!raw || !util::is_valid_utf8(*raw)) return user_id_from_id_command(*platform.runner);
  auto uid = parse_u32(util::trim(*raw));
  if (!uid)
    return std::unexpected(CorvaError::platform(fmt::format("Invalid UID env value '{}': {}", *raw, uid.error())));
  return *uid;
}

// For user 501 this gives "gui/501", launchd's name for that user's graphical login session.
std::string domain_target(std::uint32_t uid) { return fmt::format("gui/{}", uid); }

// The label must match the Label in the property list, because launchd finds the service by it.
std::string service_target(std::uint32_t uid) { return fmt::format("{}/{}", domain_target(uid), LABEL); }

// bootout also fails when no such agent is loaded, which is normal on a first enable, so the
// result is not passed to the caller.
void try_bootout(util::ProcessRunner& runner, std::string_view domain, std::string_view service) {
  const std::vector<std::string> args{"bootout", std::string(domain), std::string(service)};
  const auto output = runner.run(child_request("launchctl", args));
  // Collects either kind of failure, a command that did not run or one that ended badly, so that
  // both are logged in one place.
  std::optional<CorvaError> failure;
  if (!output) {
    failure = CorvaError::platform(
        fmt::format("Failed to execute launchctl {}: {}", util::debug_str_list(args), output.error().display()));
  } else if (!output->success()) {
    const std::string out = util::utf8_lossy(output->stdout_text);
    const std::string err = util::utf8_lossy(output->stderr_text);
    failure = CorvaError::platform(fmt::format("launchctl {} failed with status {} (stdout='{}', stderr='{}')",
                                               util::debug_str_list(args), output->status_text(), util::trim(out),
                                               util::trim(err)));
  }
  if (failure)
    util::log::warn(LOG_TARGET, "[AUTOSTART] launchctl bootout ignored for '{}': {}", service, failure->display());
}

// The running executable is looked up first, so a failure there is returned even when the
// preferred program exists. For an executable /work/build/corva the choices are, in order: the
// preferred name in the preferred folder, "corva" in that folder, then /work/build/corva itself.
std::expected<std::filesystem::path, CorvaError> autostart_program(const AutostartPlatform& platform) {
  auto executable = platform.executable_path();
  if (!executable)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to get executable path: {}", executable.error().display())));
  const auto preferred = platform.preferred_program_dir / PREFERRED_PROGRAM_NAME;
  if (platform::file_status_readable(preferred)) return preferred;
  // Without a file name, the path built below would be the preferred folder itself, and an
  // existing folder could then be taken for the program.
  if (!executable->has_filename())
    return std::unexpected(CorvaError::platform("Failed to resolve executable file name"));
  const auto same_name = platform.preferred_program_dir / executable->filename();
  if (platform::file_status_readable(same_name)) return same_name;
  return *executable;
}

// The property list path and the user id are resolved before either branch, so a failure in one of
// them changes nothing on disk and leaves launchd alone.
std::expected<void, CorvaError> set_launch_agent_autostart(bool enabled, const AutostartPlatform& platform) {
  auto plist_path = launch_agent_path(platform);
  if (!plist_path) return std::unexpected(std::move(plist_path.error()));
  auto uid = user_id(platform);
  if (!uid) return std::unexpected(std::move(uid.error()));
  const std::string domain = domain_target(*uid);
  const std::string service = service_target(*uid);

  if (!enabled) {
    // A failed bootout does not stop the removal below, and it is the removal that makes
    // is_launch_agent_enabled answer false.
    try_bootout(*platform.runner, domain, service);
    // A missing file is not an error, so disabling twice succeeds.
    if (platform::file_status_readable(*plist_path)) {
      std::error_code error;
      std::filesystem::remove(*plist_path, error);
      if (error)
        return std::unexpected(
            CorvaError::platform(fmt::format("Failed to remove launch agent plist '{}': {}", lossy_text(*plist_path),
                                             util::IoError::from_errno(error.value()).display())));
    }
    util::log::info(LOG_TARGET, "[AUTOSTART] Disabled macOS autostart");
    return {};
  }

  // Resolved before the folder is created, so a failure here leaves no trace on disk.
  auto program = autostart_program(platform);
  if (!program) return std::unexpected(std::move(program.error()));
  const auto folder = plist_path->parent_path();
  std::error_code error;
  // A folder that already exists sets no error.
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to create LaunchAgents directory '{}': {}", lossy_text(folder),
                                         util::IoError::from_errno(error.value()).display())));
  const std::string program_text = lossy_text(*program);
  if (auto written = platform::write_whole_file(*plist_path, launch_agent_plist(program_text)); !written)
    return std::unexpected(CorvaError::platform(fmt::format("Failed to write launch agent plist '{}': {}",
                                                            lossy_text(*plist_path), written.error().display())));
  // Drops an instance loaded from an earlier property list. Nothing loads the new one here, so it
  // takes effect at the next login. This comes after the write, so a failed write leaves the
  // loaded instance alone.
  try_bootout(*platform.runner, domain, service);
  util::log::info(LOG_TARGET, "[AUTOSTART] Enabled macOS autostart (next login) with launch agent '{}' -> {}",
                  lossy_text(*plist_path), program_text);
  return {};
}

// An unusable HOME is returned as an error, not as false, so callers can tell "disabled" from
// "unknown".
std::expected<bool, CorvaError> is_launch_agent_enabled(const AutostartPlatform& platform) {
  auto plist_path = launch_agent_path(platform);
  if (!plist_path) return std::unexpected(std::move(plist_path.error()));
  return platform::file_status_readable(*plist_path);
}

}  // namespace corva::core::autostart
