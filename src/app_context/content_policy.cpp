/*
 * Rewrites an HTML page and its content-security policy together, so that the nonces in both
 * agree. The configured text is parsed into directives, the placeholders in the document are
 * replaced, and the resulting nonces and the given hashes are added to script-src and style-src
 * before the directives are joined into text again. The directives are parsed anew in each call,
 * so nothing added for one response reaches the next.
 */
#include "app_context/content_policy.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

namespace corva::app_context {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// Blank segments, such as the one after a trailing ";", give no directive. "default-src 'self';
// script-src 'self' 'unsafe-inline'" gives two, with one and two sources.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const size_t end = std::min(policy.find(';'), policy.size());
    auto words = split_words(policy.substr(0, end));
    if (!words.empty()) {
      directives.push_back({words.front(), std::vector<std::string>(words.begin() + 1, words.end())});
    }
    // When no ";" is left, end + 1 lies beyond the text, and remove_prefix must not be given more
    // than the size.
    policy.remove_prefix(std::min(end + 1, policy.size()));
  }
  return directives;
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) out += " " + source;
  }
  return out;
}

// Adds the directive at the end when the policy lacks it. That may reallocate the vector, so a
// reference from an earlier call must not be used after this one.
Directive& directive_named(std::vector<Directive>& directives, std::string_view name) {
  auto found = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (found != directives.end()) return *found;
  return directives.emplace_back(Directive{std::string(name), {}});
}

// Replaces each occurrence of `placeholder` with its own fresh nonce; returns the nonces in order.
std::vector<std::string> replace_placeholders(std::string& document, std::string_view placeholder,
                                              const NonceSource& next_nonce) {
  std::vector<std::string> nonces;
  size_t at = 0;
  while ((at = document.find(placeholder, at)) != std::string::npos) {
    nonces.push_back(next_nonce());
    document.replace(at, placeholder.size(), nonces.back());
    // Continues behind the inserted nonce, so its own text is not searched.
    at += nonces.back().size();
  }
  return nonces;
}

void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& nonces,
                 std::span<const std::string_view> hashes) {
  // Creating an empty directive here would block everything of its kind, where a missing one falls
  // back to default-src.
  if (nonces.empty() && hashes.empty()) return;
  auto& sources = directive_named(directives, name).sources;
  // A newly created directive replaces the default-src fallback, so 'self' is added to keep the
  // pages' own files loading.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
  // Once a directive lists a nonce or hash, browsers that support these ignore 'unsafe-inline' in
  // it.
  for (const auto& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  for (const auto& hash : hashes) sources.emplace_back(hash);
}

}  // namespace

std::string random_nonce() {
  // The static makes sodium_init run once, before the first bytes are drawn, even when several
  // threads arrive together.
  [[maybe_unused]] static const int sodium_ready = sodium_init();
  std::array<unsigned char, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // 16 bytes become 24 base64 characters with padding, and the length macro adds one for the
  // terminating NUL that the std::string constructor relies on.
  std::array<char, sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_ORIGINAL)> text;
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  return std::string(text.data());
}

PolicedPage apply_page_policy(std::string_view configured, std::string document, const PageHashes& hashes,
                              const NonceSource& next_nonce) {
  auto directives = parse_policy(configured);
  const auto script_nonces = replace_placeholders(document, kScriptNoncePlaceholder, next_nonce);
  add_sources(directives, "script-src", script_nonces, hashes.script);
  const auto style_nonces = replace_placeholders(document, kStyleNoncePlaceholder, next_nonce);
  add_sources(directives, "style-src", style_nonces, hashes.style);
  return {std::move(document), write_policy(directives)};
}

}  // namespace corva::app_context
