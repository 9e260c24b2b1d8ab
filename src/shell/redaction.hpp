#pragma once
// Redaction of the log copy that goes into a diagnostics archive: transcribed text, window and
// process names, audio device names, user names in home-folder paths and URL query strings are
// replaced by fixed tokens, line by line, with an ordered list of rules. The log files on disk
// are never changed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corva::shell::redaction {

inline constexpr std::string_view REDACTED_TRANSCRIPTION_TEXT = "[REDACTED_TRANSCRIPTION_TEXT]";
inline constexpr std::string_view REDACTED_CONTEXT = "[REDACTED_CONTEXT]";
inline constexpr std::string_view REDACTED_DEVICE = "[REDACTED_DEVICE]";
inline constexpr std::string_view REDACTED_USER = "[REDACTED_USER]";
inline constexpr std::string_view REDACTED_QUERY = "?REDACTED_QUERY";

// Home folders whose user-name part (the last path component) is redacted wherever the folder
// appears in a line, besides the fixed "/Users/", "\Users\" and "/home/" rules. This covers a
// home folder outside /home, such as /root or /var/home/NAME.
struct HomeFolders {
  std::vector<std::string> paths;  // absolute, without a trailing slash
};

// The running user's home folder ($HOME, else the account database) and, when it differs, its
// form with symbolic links resolved.
HomeFolders running_user_home_folders();

// Redacts every line; line endings come out as single line feeds, a final line feed is kept.
std::string redact_diagnostics_log_content(std::string_view text, const HomeFolders& homes);
std::string redact_diagnostics_log_content(std::string_view text);

// One line without its line break.
std::string redact_diagnostics_log_line(std::string_view line, const HomeFolders& homes);
std::string redact_diagnostics_log_line(std::string_view line);

// Keeps the text up to and including the first `start`, writes `replacement`, keeps the text
// from the first `end` after it on. Nothing when either marker is missing.
[[nodiscard]] std::optional<std::string> redact_between_markers_with_replacement(std::string_view text,
                                                                                 std::string_view start,
                                                                                 std::string_view end,
                                                                                 std::string_view replacement);

// Replaces what follows the first `marker` by the transcription token. Nothing when the marker
// is missing or ends the line, and for "Transcription completed: " followed by "<n> chars".
[[nodiscard]] std::optional<std::string> redact_suffix_after_marker(std::string_view text, std::string_view marker);

// Replaces the user-name part after every `prefix`, up to the next `separator` (or to the end
// of the line when there is none).
std::string redact_user_path_pattern(std::string_view text, std::string_view prefix, char separator);

// Replaces the last component of `home` wherever `home` appears as a whole path (not inside a
// longer name) in the text.
std::string redact_home_folder(std::string_view text, std::string_view home);

}  // namespace corva::shell::redaction
