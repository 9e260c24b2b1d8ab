#pragma once
// The mail message that names an exported archive for the support mailbox.

#include <string>
#include <string_view>

namespace corva::shell::diagnostics {

// Eleven lines, each ended by a line feed: greeting, request, the archive path, the attach
// note, the generation time and the application version.
std::string diagnostics_mail_body(std::string_view archive_path, std::string_view generated_at,
                                  std::string_view app_version);

// "mailto:<recipient>?subject=<subject>&body=<body>", each part percent-encoded.
std::string diagnostics_mailto(std::string_view recipient, std::string_view subject, std::string_view body);

}  // namespace corva::shell::diagnostics
