#pragma once
// Serves the embedded pages to the web views under the application's own scheme.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_context/content_policy.hpp"
#include "app_context/embedded.hpp"

namespace corva::app_context {

inline constexpr std::string_view kAssetScheme = "corva";
inline constexpr std::string_view kAssetOrigin = "corva://localhost";

// "corva://localhost/<page>" for a page such as "settings.html" or "index.html?tab=audio".
std::string page_url(std::string_view page);
// True for addresses of the embedded pages (the asset origin followed by "/" or nothing more).
bool is_local_page_url(std::string_view url);

struct AssetResponse {
  int status;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;
};

// The table entry a request path resolves to: the query and fragment are dropped, one trailing "/"
// is removed, the rest is percent-decoded, then the path itself, the path with ".html", the path
// with "/index.html" and finally "index.html" are tried. Null only when the table has no index page.
const EmbeddedAsset* resolve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

// "text/html", "text/javascript", "text/css", … from the file name, else from the content.
std::string content_type_for(std::string_view path, std::string_view content);

struct AssetPolicy {
  std::string_view configured;  // the configured policy text
  PageHashes hashes;            // global hashes followed by the page's own
};

AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                          const AssetPolicy& policy, const NonceSource& next_nonce);

// The embedded table with the application's policy and fresh nonces from the CSPRNG.
AssetResponse serve_embedded_asset(std::string_view request_path);

}  // namespace corva::app_context
