/*
 * Follows a page request from its path to the response: the path is resolved to a table entry, the
 * entry is decompressed, its content type is chosen, and documents get fresh nonces that also go
 * into their policy header. The first tests use a small table packed here, so that exact paths and
 * bodies can be expected; those named EmbeddedAssets run the same path over the pages built into
 * the program. Nonces come from a function passed in, which lets one test replace the random
 * source with a counter and compare whole strings.
 */
#include "app_context/asset_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_context/app_context.hpp"

namespace corva::app_context {
namespace {

// The size variable goes in as the capacity of the buffer and comes back as the number of bytes
// written, which is why the buffer is resized afterwards. Starting from brotli's own upper bound
// keeps the compression from failing for lack of room.
std::vector<unsigned char> brotli(std::string_view plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table of the same shape as the generated one.
class FixtureTable {
 public:
  // The paths are added in ascending order, the order the generated table is also tested for, so a
  // new one belongs in its sorted place. The entries are made in a second pass, once the three
  // vectors have stopped growing, so that nothing an entry refers to in them can move.
  FixtureTable() {
    add("/assets/app-AbC_12-x.js", "export const app = 1;");
    add("/assets/style-Zz9.css", "body { color: red; }");
    add("/index.html", "<!DOCTYPE html><title>settings</title>");
    add("/nested/index.html", "<!DOCTYPE html><title>nested</title>");
    add("/onboarding.html", "<!DOCTYPE html><title>onboarding</title>");
    add("/tooltip.html", "<!DOCTYPE html><style nonce=\"__CORVA_STYLE_NONCE__\"></style>");
    for (size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i], packed_[i], plain_sizes_[i]});
  }
  // The span points into this object, so the table must outlive it and whatever is resolved from
  // it. The tests therefore keep the table in a named variable.
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  // Fills three parallel vectors, whose equal indices describe one asset. The size kept is that of
  // the text before compression.
  void add(std::string path, std::string_view plain) {
    paths_.push_back(std::move(path));
    packed_.push_back(brotli(plain));
    plain_sizes_.push_back(plain.size());
  }
  std::vector<std::string> paths_;
  std::vector<std::vector<unsigned char>> packed_;
  std::vector<size_t> plain_sizes_;
  std::vector<EmbeddedAsset> entries_;
};

// Shows which entry a request reaches when it is not itself a path in the table. The query and
// fragment are dropped, percent escapes are decoded (%6F is "o"), and a name may stand for its
// .html file or for the index.html in its folder. Whatever still matches nothing gets the top
// index page, including a missing script and the malformed escape %zz, so a wrong asset path shows
// up as HTML and not as a null result.
TEST(AssetResolver, MapsRequestPathsThroughTheFallbacks) {
  const FixtureTable table;
  struct Case {
    std::string_view request;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/?tab=history", "/index.html"},
      {"/index.html?tab=history#top", "/index.html"},
      {"/onboarding", "/onboarding.html"},
      {"/onboarding/", "/onboarding.html"},
      {"/onboarding.html", "/onboarding.html"},
      {"/%6Fnboarding.html", "/onboarding.html"},
      {"/nested", "/nested/index.html"},
      {"/nested/", "/nested/index.html"},
      {"/assets/app-AbC_12-x.js?v=1", "/assets/app-AbC_12-x.js"},
      {"/assets/missing-123.js", "/index.html"},
      {"/../index.html", "/index.html"},
      {"/%zz", "/index.html"},
      {"/tooltip.html#frame", "/tooltip.html"},
  };
  for (const auto& c : cases) {
    const auto* asset = resolve_asset(table.entries(), c.request);
    ASSERT_NE(asset, nullptr) << c.request;
    EXPECT_EQ(asset->path, c.expected) << c.request;
  }
}

// Without /index.html the last fallback has nothing to give, and this is where a request ends in
// 404. That response carries no policy, although one was passed in.
TEST(AssetResolver, TableWithoutIndexPageAnswersNotFound) {
  const auto packed = brotli("x");
  const EmbeddedAsset only[] = {{"/a.js", packed, 1}};
  const auto response = serve_asset(only, "/missing", {"default-src 'self'", {}}, random_nonce);
  EXPECT_EQ(response.status, 404);
  EXPECT_FALSE(response.content_security_policy);
}

TEST(AssetContentType, FromNameThenContent) {
  struct Case {
    std::string_view path, content, expected;
  };
  // The first six cases have empty content, so their extension alone must decide. The last two
  // have no extension and differ in content: a doctype makes the one HTML, and two control bytes
  // leave the other as plain binary data.
  const Case cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/a-1.js", "", "text/javascript"},
      {"/assets/a-1.mjs", "", "text/javascript"},
      {"/assets/a-1.css", "", "text/css"},
      {"/logo.svg", "", "image/svg+xml"},
      {"/icon.png", "", "image/png"},
      {"/page", "<!DOCTYPE html><html>", "text/html"},
      {"/blob", "\x01\x02", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path, c.content), c.expected) << c.path;
}

TEST(AssetServer, ScriptsAndStylesAreServedUnchangedWithoutPolicy) {
  for (std::string_view path : {"/assets/app-AbC_12-x.js", "/assets/style-Zz9.css"}) {
    const FixtureTable table;
    const auto response = serve_asset(table.entries(), path, {"default-src 'self'", {}}, random_nonce);
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.content_security_policy) << path;
  }
  const FixtureTable table;
  EXPECT_EQ(serve_asset(table.entries(), "/assets/style-Zz9.css", {"", {}}, random_nonce).body, "body { color: red; }");
}

// The counting source makes the order of the nonces visible. Both scripts are numbered before the
// style, although the style stands between them in the document, so the style gets n3. Each
// placeholder receives a nonce of its own, even when two belong to the same directive.
TEST(ContentPolicy, NoncesAndHashesGoIntoTheirDirectives) {
  int counter = 0;
  const NonceSource nonces = [&] { return "n" + std::to_string(++counter); };
  const std::string_view script_hashes[] = {"'sha256-A'", "'sha256-B'"};
  const auto page = apply_page_policy(
      "default-src 'self'; script-src 'unsafe-inline'",
      "<script nonce=\"__CORVA_SCRIPT_NONCE__\"></script><style nonce=\"__CORVA_STYLE_NONCE__\"></style>"
      "<script nonce=\"__CORVA_SCRIPT_NONCE__\"></script>",
      {script_hashes, {}}, nonces);
  EXPECT_EQ(page.document, "<script nonce=\"n1\"></script><style nonce=\"n3\"></style><script nonce=\"n2\"></script>");
  // The existing script-src gains 'self', then its nonces, then the hashes. The configured policy
  // has no style-src, so one is added at the end, starting with 'self'.
  EXPECT_EQ(page.policy,
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'nonce-n1' 'nonce-n2' 'sha256-A' 'sha256-B'; "
            "style-src 'self' 'nonce-n3'");
}

// The policy is rebuilt from its directives, which removes the doubled space and the final
// semicolon. With no style nonce to carry, no style-src is added.
TEST(ContentPolicy, WithoutPlaceholdersOrHashesThePolicyStaysAsConfigured) {
  const auto page =
      apply_page_policy("default-src 'self';  script-src 'self' 'unsafe-inline';", "<p>plain</p>", {}, random_nonce);
  EXPECT_EQ(page.policy, "default-src 'self'; script-src 'self' 'unsafe-inline'");
  EXPECT_EQ(page.document, "<p>plain</p>");
}

TEST(ContentPolicy, RandomNoncesDiffer) {
  const auto a = random_nonce();
  const auto b = random_nonce();
  EXPECT_EQ(a.size(), 24u);
  EXPECT_NE(a, b);
}

// The text between `opening` and the next `closing` quote character, or "" when absent.
std::string text_after(const std::string& text, std::string_view opening, char closing) {
  const size_t start = text.find(opening);
  if (start == std::string::npos) return "";
  const size_t from = start + opening.size();
  return text.substr(from, text.find(closing, from) - from);
}

// Both helpers expect the exact spelling before the nonce: here 'self' must come directly before
// it in style-src, and in the body the nonce must be the first attribute of the style element.
std::string header_nonce(const std::string& policy) { return text_after(policy, "style-src 'self' 'nonce-", '\''); }
std::string body_nonce(const std::string& body) { return text_after(body, "<style nonce=\"", '"'); }

TEST(EmbeddedAssets, EachTooltipResponseHasItsOwnMatchingStyleNonce) {
  const auto first = serve_embedded_asset("/tooltip.html");
  const auto second = serve_embedded_asset("/tooltip.html");
  ASSERT_TRUE(first.content_security_policy && second.content_security_policy);
  // Without this check, two empty results from the helpers would count as a match in the next
  // line.
  EXPECT_FALSE(body_nonce(first.body).empty());
  EXPECT_EQ(header_nonce(*first.content_security_policy), body_nonce(first.body));
  EXPECT_EQ(header_nonce(*second.content_security_policy), body_nonce(second.body));
  EXPECT_NE(body_nonce(first.body), body_nonce(second.body));
  EXPECT_EQ(first.body.find(kStyleNoncePlaceholder), std::string::npos);
}

// The settings document carries the style nonce in a meta element for the style its scroll area inserts.
TEST(EmbeddedAssets, PagePoliciesCarryTheInitScriptHashesAndStyleNoncesOnlyWhereNeeded) {
  // Each hash is preceded by a space, so the list can be appended directly to the directive.
  std::string hashes;
  for (auto hash : app_context().security.script_hashes) hashes += " " + std::string(hash);
  const std::string script_directive = "script-src 'self' 'unsafe-inline'" + hashes;
  const auto onboarding = serve_embedded_asset("/onboarding.html");
  EXPECT_EQ(onboarding.content_type, "text/html");
  // The whole policy can be compared because this page has no style nonce. The other three pages
  // end in a random one, so they are compared up to the point where it begins.
  EXPECT_EQ(onboarding.content_security_policy, "default-src 'self'; " + script_directive);
  for (std::string_view page : {"/", "/overlay.html", "/tooltip.html"}) {
    const auto response = serve_embedded_asset(page);
    ASSERT_TRUE(response.content_security_policy);
    EXPECT_TRUE(response.content_security_policy->starts_with("default-src 'self'; " + script_directive +
                                                              "; style-src 'self' 'nonce-"))
        << *response.content_security_policy;
  }
}

TEST(EmbeddedAssets, DocumentsHaveTheirTitlesMountsAndNoInlineScript) {
  struct Case {
    std::string_view path, title, mount;
    bool inline_style;
  };
  const Case cases[] = {
      {"/index.html", "Corvane Settings", "root", false},
      {"/onboarding.html", "Corvane Onboarding", "root", false},
      {"/overlay.html", "Corvane Overlay", "overlay-root", true},
      {"/tooltip.html", "Corvane Tooltip", "root", true},
  };
  for (const auto& c : cases) {
    const auto body = serve_embedded_asset(c.path).body;
    EXPECT_TRUE(body.starts_with("<!DOCTYPE html>")) << c.path;
    EXPECT_NE(body.find("<title>" + std::string(c.title) + "</title>"), std::string::npos) << c.path;
    EXPECT_NE(body.find("id=\"" + std::string(c.mount) + "\""), std::string::npos) << c.path;
    // Works in both directions: a page marked false must not contain such an element. The settings
    // page is marked false because its nonce is in a meta element.
    EXPECT_EQ(body.find("<style nonce=") != std::string::npos, c.inline_style) << c.path;
    // Every script element loads a module file.
    for (size_t at = body.find("<script"); at != std::string::npos; at = body.find("<script", at + 1)) {
      // The tag is cut before its ">", so an attribute of a later element cannot satisfy the
      // checks for this one. An inline script would fail for want of a src.
      const std::string tag = body.substr(at, body.find('>', at) - at);
      EXPECT_NE(tag.find("type=\"module\""), std::string::npos) << c.path;
      EXPECT_NE(tag.find("src=\"/assets/"), std::string::npos) << c.path;
    }
  }
}

TEST(EmbeddedAssets, EveryEntryDecompressesAndDocumentsKeepNoPlaceholder) {
  for (const auto& asset : app_context().assets) {
    const auto response = serve_embedded_asset(asset.path);
    EXPECT_EQ(response.status, 200) << asset.path;
    // A nonce need not be as long as the placeholder it replaces, so the size of a document may
    // change while it is served. The plain size is therefore compared for the other assets only.
    if (asset.path.ends_with(".html")) {
      EXPECT_EQ(response.body.find(kStyleNoncePlaceholder), std::string::npos) << asset.path;
      EXPECT_EQ(response.body.find(kScriptNoncePlaceholder), std::string::npos) << asset.path;
    } else {
      EXPECT_EQ(response.body.size(), asset.plain_size) << asset.path;
    }
  }
}

TEST(PageUrls, OnlyTheAssetOriginIsLocal) {
  EXPECT_EQ(page_url("index.html?tab=audio"), "corva://localhost/index.html?tab=audio");
  EXPECT_TRUE(is_local_page_url("corva://localhost/tooltip.html"));
  EXPECT_TRUE(is_local_page_url("corva://localhost"));
  // A bare prefix test would accept this one: the host has to end right after "localhost", at a
  // slash or at the end of the URL.
  EXPECT_FALSE(is_local_page_url("corva://localhost.example/index.html"));
  EXPECT_FALSE(is_local_page_url("https://localhost/index.html"));
  EXPECT_FALSE(is_local_page_url("corva://other/index.html"));
}

}  // namespace
}  // namespace corva::app_context
