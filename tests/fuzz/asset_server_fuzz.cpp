// The asset server's request paths, against the real embedded table and policy. Property: nothing
// outside the embedded table is served, and a page is served with its policy.

#include <cstddef>
#include <cstdint>

#include "app_context/asset_server.hpp"
#include "app_context/embedded.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace app = corva::app_context;
  using corva::fuzz::require;
  const auto path = corva::fuzz::as_text(data, size);
  const auto table = app::generated::assets();
  const auto* asset = app::resolve_asset(table, path);
  require(asset == nullptr || (asset >= table.data() && asset < table.data() + table.size()),
          "a path resolves to an entry of the table");
  const auto response = app::serve_embedded_asset(path);
  if (response.status != 200) return 0;
  require(asset != nullptr, "only a table entry is served");
  if (asset->path.ends_with(".html")) {
    require(response.content_security_policy.has_value(), "a page comes with its policy");
  } else {
    require(response.body.size() == asset->plain_size, "a file is served as embedded");
  }
  (void)app::is_local_page_url(path);
  return 0;
}
