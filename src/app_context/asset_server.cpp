/*
 * Answers a request path from the embedded table: the path is resolved to an entry, the entry is
 * decompressed, a content type is chosen and, for .html entries, apply_page_policy fills in the
 * nonces and supplies the policy text. serve_asset does this for whatever table and policy it is
 * given, while serve_embedded_asset supplies the application's own. Decompressed pages are not
 * kept, so a repeated request does the work again and draws new nonces.
 */
#include "app_context/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <vector>

#include "app_context/app_context.hpp"
#include "util/log.hpp"

namespace corva::app_context {
namespace {

constexpr std::string_view kLogTarget = "corva::app_context::assets";

// Returns -1 for a character that is no hex digit, which percent_decode can tell from the real
// values 0 to 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as they are.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present, so a "%4" at the end is copied as it stands. In "a%20b" i is 1
    // and 1 + 2 < 5, and the digits give 2 * 16 + 0 = 32, a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits, and the loop's increment skips the "%". Decoded text is not
        // decoded again: "%2541" becomes "%41", not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Table paths begin with "/" and keys do not, hence the difference of one in length. Testing the
// length first also keeps substr(1) away from an empty path, where it would throw.
const EmbeddedAsset* find_exact(std::span<const EmbeddedAsset> table, std::string_view key) {
  for (const auto& asset : table) {
    if (asset.path.size() == key.size() + 1 && asset.path.substr(1) == key) return &asset;
  }
  return nullptr;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string plain(asset.plain_size, '\0');
  size_t size = plain.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &size,
                                              reinterpret_cast<uint8_t*>(plain.data()));
  // The decoder gets the capacity in `size` and leaves the number of bytes written there. A stream
  // that decodes cleanly but comes out shorter than the recorded size is treated as damaged too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return std::nullopt;
  return plain;
}

}  // namespace

std::string page_url(std::string_view page) { return std::string(kAssetOrigin) + "/" + std::string(page); }

bool is_local_page_url(std::string_view url) {
  if (!url.starts_with(kAssetOrigin)) return false;
  const auto rest = url.substr(kAssetOrigin.size());
  // Without this check a longer host name that merely begins with "localhost" would pass as local.
  return rest.empty() || rest.front() == '/';
}

const EmbeddedAsset* resolve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
  // Cutting before decoding keeps an escaped "%3F" or "%23" as part of the name instead of the
  // start of a query or fragment.
  std::string_view path = request_path.substr(0, std::min(request_path.find_first_of("?#"), request_path.size()));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  // For "/settings" this tries "settings", "settings.html" and "settings/index.html" in turn. The
  // last candidate means an unknown path is answered with the index page and status 200, not with
  // 404, as long as the table has one.
  for (const std::string& candidate :
       {decoded, decoded + ".html", decoded + "/index.html", std::string("index.html")}) {
    if (const auto* asset = find_exact(table, candidate)) return asset;
  }
  return nullptr;
}

std::string content_type_for(std::string_view path, std::string_view content) {
  if (ends_with(path, ".html") || ends_with(path, ".htm")) return "text/html";
  if (ends_with(path, ".js") || ends_with(path, ".mjs")) return "text/javascript";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".ico")) return "image/x-icon";
  if (ends_with(path, ".json")) return "application/json";
  if (ends_with(path, ".woff2")) return "font/woff2";
  // With no known extension only the first 64 bytes are searched, and the match is case-sensitive.
  const auto start = content.substr(0, 64);
  if (start.find("<!DOCTYPE html") != std::string_view::npos || start.find("<html") != std::string_view::npos) {
    return "text/html";
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                          const AssetPolicy& policy, const NonceSource& next_nonce) {
  const auto* asset = resolve_asset(table, request_path);
  if (!asset) return {404, "text/plain", "Not found", std::nullopt};
  auto plain = decompress(*asset);
  if (!plain) {
    util::log::error(kLogTarget, "embedded asset {} could not be decompressed", asset->path);
    return {500, "text/plain", "The embedded page is damaged", std::nullopt};
  }
  // Braced initialisers run left to right, so the content type is worked out before the text is
  // moved from.
  AssetResponse response{200, content_type_for(asset->path, *plain), std::move(*plain), std::nullopt};
  // The stored path decides, not the requested one, so "/settings" served from "/settings.html"
  // still gets a policy.
  if (ends_with(asset->path, ".html")) {
    auto page = apply_page_policy(policy.configured, std::move(response.body), policy.hashes, next_nonce);
    response.body = std::move(page.document);
    response.content_security_policy = std::move(page.policy);
  }
  return response;
}

AssetResponse serve_embedded_asset(std::string_view request_path) {
  const auto& security = app_context().security;
  // Resolved here only to choose the page's own hashes; serve_asset resolves the same path again.
  const auto* asset = resolve_asset(generated::assets(), request_path);
  std::vector<std::string_view> script(security.script_hashes.begin(), security.script_hashes.end());
  std::vector<std::string_view> style;
  for (const auto& page : security.page_hashes) {
    if (asset && asset->path.substr(1) == page.page) {
      script.insert(script.end(), page.script.begin(), page.script.end());
      style.insert(style.end(), page.style.begin(), page.style.end());
    }
  }
  // The policy holds spans over the two local vectors, so they must not change or go away before
  // serve_asset returns.
  const AssetPolicy policy{security.content_security_policy, {script, style}};
  return serve_asset(generated::assets(), request_path, policy, random_nonce);
}

}  // namespace corva::app_context
