#pragma once
// Per-response content-security policy of the embedded HTML pages: nonce placeholders in the
// document are replaced with fresh values and the policy's script and style directives receive
// the matching nonce sources and the configured hashes.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace corva::app_context {

inline constexpr std::string_view kScriptNoncePlaceholder = "__CORVA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__CORVA_STYLE_NONCE__";

using NonceSource = std::function<std::string()>;

// 16 bytes from the system's CSPRNG, in base64.
std::string random_nonce();

struct PageHashes {
  std::span<const std::string_view> script;
  std::span<const std::string_view> style;
};

struct PolicedPage {
  std::string document;
  std::string policy;  // the value of the Content-Security-Policy header
};

// `configured` is a policy text ("default-src 'self'; script-src 'self' 'unsafe-inline'").
PolicedPage apply_page_policy(std::string_view configured, std::string document, const PageHashes& hashes,
                              const NonceSource& next_nonce);

}  // namespace corva::app_context
