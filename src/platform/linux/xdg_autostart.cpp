/*
 * Keeps a desktop entry file whose Exec key starts the program at login. Writing turns the program
 * path into an escaped Exec argument, builds the whole text and then puts it on disk; reading lets
 * GLib undo the escaping and quoting and then halves the doubled percent signs. The two directions
 * mirror each other, so a change to the escaping needs the matching change in the reader. Nothing
 * is cached: each call works on the file it is given. The login_* functions at the end forward to
 * these and take the folder variables from a lookup.
 */
#include "platform/linux/xdg_autostart.hpp"
#include "platform/login_entry.hpp"

#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "platform/files.hpp"
#include "util/error_values.hpp"
#include "util/rust_forms.hpp"
#include "util/utf8.hpp"

namespace corva::platform::linux_desktop {
namespace {

using util::lossy_text;

// The bytes are read as unsigned char because a signed char would make the bytes of "é" negative,
// hence below 0x20, and refuse the path. A newline let through would end the Exec line early.
bool has_control_character(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// One argument of the Exec key: always double-quoted, with the characters that quoting does not
// protect backslash-escaped, then escaped again as a string value; '%' is doubled (field codes).
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // Two backslashes go into the file: reading the string value leaves one, and unquoting
        // removes that one. So a$b is stored as a\\$b and comes back as a$b.
        quoted += "\\\\";
        quoted += c;
        break;
      // A backslash needs both layers for itself: four in the file become two after the string
      // value is read and one after unquoting.
      case '\\': quoted += "\\\\\\\\"; break;
      case '%': quoted += "%%"; break;
      default: quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// On Linux the filesystem functions report errno values, so the number can be passed on as one.
std::string io_text(const std::error_code& error) { return util::IoError::from_errno(error.value()).display(); }

}  // namespace

std::expected<std::filesystem::path, std::string> autostart_entry_path(
    const std::optional<std::string>& xdg_config_home, const std::optional<std::string>& home) {
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME counts as unset: with "conf" there and HOME at /home/u, the entry
  // goes under /home/u/.config/autostart.
  if (xdg_config_home && !xdg_config_home->empty() && std::filesystem::path(*xdg_config_home).is_absolute())
    config = *xdg_config_home;
  else if (home && !home->empty())
    config = std::filesystem::path(*home) / ".config";
  else
    return std::unexpected(std::string("neither XDG_CONFIG_HOME nor HOME is set"));
  return config / "autostart" / AUTOSTART_ENTRY_NAME;
}

std::expected<std::string, std::string> desktop_entry_text(const std::filesystem::path& program) {
  const std::string& text = program.native();
  if (!util::is_valid_utf8(text) || has_control_character(text))
    return std::unexpected(
        fmt::format("Program path {} cannot be written to an autostart entry", util::debug_path(program)));
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Corvane\n"
      "Exec={}\n",
      exec_argument(text));
}

std::expected<void, std::string> write_autostart_entry(const std::filesystem::path& entry,
                                                       const std::filesystem::path& program) {
  // The text is built first, so a refused program path leaves no new folder behind.
  auto text = desktop_entry_text(program);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto folder = entry.parent_path();
  std::error_code error;
  // The return value is false when the folder already exists, so only the error code tells a
  // failure.
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(
        fmt::format("Failed to create autostart directory '{}': {}", lossy_text(folder), io_text(error)));
  if (auto written = write_whole_file(entry, *text); !written)
    return std::unexpected(
        fmt::format("Failed to write autostart entry '{}': {}", lossy_text(entry), written.error().display()));
  return {};
}

std::expected<void, std::string> remove_autostart_entry(const std::filesystem::path& entry) {
  std::error_code error;
  // Removing a missing file returns false and leaves the error code clear, so it passes as
  // success.
  std::filesystem::remove(entry, error);
  if (error)
    return std::unexpected(fmt::format("Failed to remove autostart entry '{}': {}", lossy_text(entry), io_text(error)));
  return {};
}

bool autostart_entry_exists(const std::filesystem::path& entry) { return file_status_readable(entry); }

// Each step runs only if the one before succeeded. Pointers that were never filled stay null,
// which g_strfreev and g_free accept, so one cleanup serves every outcome.
std::optional<std::filesystem::path> autostart_entry_program(const std::filesystem::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::filesystem::path> program;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    gchar** argv = nullptr;
    if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      // A successful parse has at least one argument, so argv[0] exists; a blank Exec value makes
      // the parse fail.
      std::string first = argv[0];
      // The search resumes after the percent sign just kept, so each pair shrinks once: a%%%%b
      // becomes a%%b. Restarting at the same place would leave a single one.
      for (std::size_t at = first.find("%%"); at != std::string::npos; at = first.find("%%", at + 1))
        first.erase(at, 1);
      program = std::filesystem::path(first);
    }
    g_strfreev(argv);
    g_free(exec);
  }
  g_key_file_free(file);
  return program;
}

}  // namespace corva::platform::linux_desktop

namespace corva::platform {

std::expected<std::filesystem::path, std::string> login_entry_path(const EnvironmentLookup& getenv) {
  return linux_desktop::autostart_entry_path(getenv("XDG_CONFIG_HOME"), getenv("HOME"));
}
std::expected<void, std::string> write_login_entry(const std::filesystem::path& entry,
                                                   const std::filesystem::path& program) {
  return linux_desktop::write_autostart_entry(entry, program);
}
std::expected<void, std::string> remove_login_entry(const std::filesystem::path& entry) {
  return linux_desktop::remove_autostart_entry(entry);
}
bool login_entry_exists(const std::filesystem::path& entry) { return linux_desktop::autostart_entry_exists(entry); }
std::optional<std::filesystem::path> login_entry_program(const std::filesystem::path& entry) {
  return linux_desktop::autostart_entry_program(entry);
}

}  // namespace corva::platform
