// The desktop's own login-entry form of autostart, and this system's choice of form.

#include <cstdlib>

#include "core/autostart.hpp"
#include "platform/executable_path.hpp"
#include "platform/files.hpp"
#include "platform/login_entry.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::core::autostart {
namespace {

using util::lossy_text;

// The name is copied because a string_view need not end in a null character, which std::getenv
// requires. The value is copied because later changes to the environment can invalidate the
// returned pointer.
std::optional<std::string> process_getenv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Built on the first call and kept until the program exits, so callers may hold on to the
// reference. The folder of the preferred program is not set here and keeps its default.
const AutostartPlatform& system_platform() {
  static const AutostartPlatform platform{
      .getenv = process_getenv,
      .runner = &util::system_process_runner(),
      .executable_path = platform::current_executable_path,
  };
  return platform;
}

std::expected<std::filesystem::path, CorvaError> login_entry_path(const AutostartPlatform& platform) {
  auto entry = platform::login_entry_path(platform.getenv);
  if (!entry)
    return std::unexpected(
        CorvaError::platform(fmt::format("Failed to resolve autostart entry path: {}", entry.error())));
  return *entry;
}

// The program is resolved only when enabling, so disabling still works when the executable's path
// cannot be found. Unlike the launch-agent form, this needs no user id and runs no launchctl.
std::expected<void, CorvaError> set_login_entry_autostart(bool enabled, const AutostartPlatform& platform) {
  auto entry = login_entry_path(platform);
  if (!entry) return std::unexpected(std::move(entry.error()));
  if (!enabled) {
    if (auto removed = platform::remove_login_entry(*entry); !removed)
      return std::unexpected(CorvaError::platform(removed.error()));
    util::log::info(LOG_TARGET, "[AUTOSTART] Disabled autostart entry");
    return {};
  }
  auto program = autostart_program(platform);
  if (!program) return std::unexpected(std::move(program.error()));
  if (auto written = platform::write_login_entry(*entry, *program); !written)
    return std::unexpected(CorvaError::platform(written.error()));
  util::log::info(LOG_TARGET, "[AUTOSTART] Enabled autostart (next login) with entry '{}' -> {}", lossy_text(*entry),
                  lossy_text(*program));
  return {};
}

std::expected<bool, CorvaError> is_login_entry_autostart_enabled(const AutostartPlatform& platform) {
  auto entry = login_entry_path(platform);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return platform::login_entry_exists(*entry);
}

// Answers false when there was nothing to repair and an error when the path lookup or the rewrite
// failed.
std::expected<bool, CorvaError> refresh_stale_login_entry(const AutostartPlatform& platform) {
  auto entry = login_entry_path(platform);
  if (!entry) return std::unexpected(std::move(entry.error()));
  const auto named = platform::login_entry_program(*entry);
  // A bare name such as "corva" is skipped because it is not a path whose existence could be
  // checked here. An entry naming /work/build/corva goes on to the rewrite once that file is gone.
  if (!named || !named->is_absolute() || platform::file_status_readable(*named)) return false;
  util::log::info(LOG_TARGET, "[AUTOSTART] Autostart entry '{}' names {}, which no longer exists", lossy_text(*entry),
                  lossy_text(*named));
  // Enabling again picks the program afresh through autostart_program, so the entry gets the
  // current choice and not the old path.
  if (auto written = set_login_entry_autostart(true, platform); !written) return std::unexpected(written.error());
  return true;
}

// The three functions below bind the login-entry form to the real system; tests or other callers
// can pass their own AutostartPlatform to the functions above.
std::expected<void, CorvaError> set_autostart(bool enabled) {
  return set_login_entry_autostart(enabled, system_platform());
}

std::expected<bool, CorvaError> is_autostart_enabled() { return is_login_entry_autostart_enabled(system_platform()); }

std::expected<bool, CorvaError> refresh_stale_autostart() { return refresh_stale_login_entry(system_platform()); }

}  // namespace corva::core::autostart
