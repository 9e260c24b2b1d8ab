// prepare_diagnostics_email: the desktop's mail handler (xdg-email) with subject, body and the
// archive attached; when it cannot be started or fails, the mailto address goes to the opener. It
// runs off the main thread (the command's placement), as its wait may last seconds.

#include "shell/diagnostics_mail.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "shell/diagnostics_archive_path.hpp"
#include "shell/diagnostics_commands.hpp"
#include "shell/redaction_mailto.hpp"
#include "util/rfc3339.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace corva::shell::diagnostics {
namespace {

namespace fs = std::filesystem;

util::ProcessRequest mail_request(const DiagnosticsEnvironment& env, std::string_view body, const fs::path& archive) {
  util::ProcessRequest request(env.mail_program, {"--subject", std::string(MAIL_SUBJECT), "--body", std::string(body),
                                                  "--attach", archive.string(), env.support_address});
  request.wait = true;
  request.time_limit = env.mail_wait;
  // A mail client that the handler starts inherits the child's streams: no pipe of ours, so the
  // wait ends with the handler itself.
  request.capture_output = false;
  request.kill_at_time_limit = false;
  return request;
}

util::ProcessRequest mailto_request(const DiagnosticsEnvironment& env, std::string mailto) {
  util::ProcessRequest request(env.open_program, {std::move(mailto)});
  request.wait = false;
  request.time_limit = OPEN_TIME_LIMIT;
  return request;
}

}  // namespace

std::string diagnostics_mail_body(std::string_view archive_path, std::string_view generated_at,
                                  std::string_view app_version) {
  return fmt::format(
      "Hello,\n\nPlease review my diagnostics report.\n\nArchive path:\n{}\n\n"
      "I will attach the exported archive from this path.\n\nGenerated: {}\nApp version: {}\n",
      archive_path, generated_at, app_version);
}

std::string diagnostics_mailto(std::string_view recipient, std::string_view subject, std::string_view body) {
  return "mailto:" + logging::percent_encode_for_mailto(recipient) +
         "?subject=" + logging::percent_encode_for_mailto(subject) +
         "&body=" + logging::percent_encode_for_mailto(body);
}

std::expected<void, std::string> prepare_diagnostics_email(const DiagnosticsEnvironment& env, std::string_view path) {
  const std::string_view trimmed = util::trim(path);
  if (trimmed.empty()) return std::unexpected(std::string(EMPTY_EMAIL_PATH_ERROR));
  if (!platform::file_status_readable(fs::path(trimmed)))
    return std::unexpected(std::string(EMAIL_ARCHIVE_NOT_FOUND_ERROR));
  auto archive = resolve_exported_archive(env, fs::path(trimmed), FolderItself::Refused);
  if (!archive) return std::unexpected(std::move(archive.error()));

  const std::string generated_at = util::format_rfc3339_local(util::to_time_point(env.clock->now()));
  const std::string body = diagnostics_mail_body(util::utf8_lossy(trimmed), generated_at, env.app_version);
  const auto handler = env.runner->run(mail_request(env, body, *archive->archive));
  if (handler && (handler->success() || handler->still_running)) return {};

  const auto opened = env.runner->run(mailto_request(env, diagnostics_mailto(env.support_address, MAIL_SUBJECT, body)));
  if (!opened) return std::unexpected(fmt::format("Failed to open default mail app: {}", opened.error().display()));
  return {};
}

}  // namespace corva::shell::diagnostics
