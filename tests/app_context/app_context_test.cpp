/*
 * Holds the application's built-in context to fixed values: its identity, its single window, the
 * page policy, the updater, the icons, the permissions and the asset table. Each test reads what
 * it needs through app_context() and leaves nothing behind for another, so their order does not
 * matter. Where one value is derived from another, the test derives it again instead of repeating
 * it: the policy hash is computed from the page script, and the updater key is unpacked through
 * two layers of base64.
 */
#include "app_context/app_context.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "app_context/build_info.hpp"

namespace corva::app_context {
namespace {

// The buffer starts at the length of the input, which suffices because decoding never lengthens
// text, and is then cut to the size libsodium reports. No characters are ignored, so even a
// newline in the input fails the decoding. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::string base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t size = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &size, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(size);
  return out;
}

// A new version has to be entered here twice, as the string and as its three numbers; the
// comparison with build_info then shows that both sources moved together.
TEST(AppContext, IdentityCarriesTheOneVersion) {
  const auto& package = app_context().package;
  EXPECT_EQ(package.product_name, "Corvane");
  EXPECT_EQ(package.version, "1.0.15");
  EXPECT_EQ(package.version, build_info::kVersion);
  EXPECT_EQ(package.semantic_version.major, 1);
  EXPECT_EQ(package.semantic_version.minor, 0);
  EXPECT_EQ(package.semantic_version.patch, 15);
  EXPECT_EQ(package.identifier, "com.corva.app");
  EXPECT_EQ(package.package_name, "corva-vexa");
  EXPECT_EQ(package.description, "Corvane - Voice Transcription Tool");
}

TEST(AppContext, DeclaresOnlyTheHiddenOverlayWindow) {
  const auto windows = app_context().windows;
  ASSERT_EQ(windows.size(), 1u);
  const auto& overlay = windows[0];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.page, "overlay.html");
  EXPECT_EQ(overlay.title, "Overlay");
  EXPECT_EQ(overlay.inner_size.width, 80);
  EXPECT_EQ(overlay.inner_size.height, 36);
  EXPECT_TRUE(overlay.create_at_start);
  EXPECT_FALSE(overlay.visible);
  EXPECT_FALSE(overlay.resizable);
  EXPECT_TRUE(overlay.transparent);
  EXPECT_FALSE(overlay.decorations);
  EXPECT_TRUE(overlay.always_on_top);
  EXPECT_TRUE(overlay.skip_taskbar);
  EXPECT_FALSE(overlay.shadow);
  EXPECT_FALSE(overlay.center);
}

TEST(AppContext, PolicyHashesAreThoseOfTheInitScript) {
  const auto& security = app_context().security;
  EXPECT_EQ(security.content_security_policy, "default-src 'self'; script-src 'self' 'unsafe-inline'");
  EXPECT_EQ(security.content_security_policy.size(), 53u);
  ASSERT_EQ(security.script_hashes.size(), 1u);
  const auto script = page_init_script();
  // Confirms that the text about to be hashed really is the page script, before its hash is
  // compared.
  ASSERT_NE(script.find("__CORVA_IPC__"), std::string_view::npos);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char text[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  EXPECT_EQ(security.script_hashes[0], "'sha256-" + std::string(text) + "'");
  // 32 digest bytes become 44 base64 characters; with the 8 of 'sha256- and the closing quote that
  // makes 53.
  EXPECT_EQ(security.script_hashes[0].size(), 53u);
  EXPECT_EQ(security.page_hashes.size(), 4u);
  for (const auto& page : security.page_hashes) EXPECT_TRUE(page.script.empty() && page.style.empty());
}

TEST(AppContext, UpdaterUsesHttpsAReservedHostAndAMinisignKey) {
  const auto& updater = app_context().updater;
  EXPECT_TRUE(updater.active);
  ASSERT_EQ(updater.endpoints.size(), 1u);
  const std::string_view endpoint = updater.endpoints[0];
  ASSERT_TRUE(endpoint.starts_with("https://")) << endpoint;
  const auto path_start = endpoint.find('/', 8);
  EXPECT_TRUE(endpoint.substr(8, path_start - 8).ends_with(".invalid")) << endpoint;
  EXPECT_EQ(endpoint.substr(path_start), "/api/updates/{{target}}/{{arch}}/{{current_version}}");
  EXPECT_EQ(updater.public_key.size(), 152u);
  // The key is a whole minisign file in base64: 39 characters of comment, a 16-character key id, a
  // newline and the 57-character key line are 113 bytes, which encode to 152 characters.
  const auto file = base64_decode(updater.public_key);
  const std::string_view comment = "untrusted comment: minisign public key ";
  ASSERT_TRUE(file.starts_with(comment)) << file;
  const std::string key_id = file.substr(comment.size(), 16);
  EXPECT_TRUE(std::all_of(key_id.begin(), key_id.end(), [](char c) { return std::isxdigit(c) && !std::islower(c); }));
  // 17 skips the key id and the newline after it.
  const std::string key_line = file.substr(comment.size() + 17);
  EXPECT_TRUE(key_line.starts_with("RW")) << file;
  EXPECT_EQ(key_line.size(), 57u) << file;  // 56 base64 characters of the Ed25519 key record and a newline
  // The newline has to be left out, as base64_decode rejects it. 56 characters without padding
  // give 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
  EXPECT_EQ(base64_decode(key_line.substr(0, 56)).size(), 42u);
}

TEST(AppContext, IconsAndDefaultWindowIcon) {
  const auto& context = app_context();
  std::vector<std::string_view> paths;
  for (const auto& icon : context.icons) {
    paths.push_back(icon.path);
    EXPECT_FALSE(icon.bytes.empty()) << icon.path;
  }
  EXPECT_EQ(paths, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                  "icons/icon.icns", "icons/icon.ico"}));
  const auto png = context.icons[0].bytes;
  EXPECT_EQ(std::string(png.begin(), png.begin() + 4), "\x89PNG");
  EXPECT_EQ(context.default_window_icon.width, 32);
  EXPECT_EQ(context.default_window_icon.height, 32);
  // 32 x 32 pixels of 4 bytes each; the size is asserted because fixed offsets are read next.
  ASSERT_EQ(context.default_window_icon.rgba.size(), 4096u);
  // Corners are transparent, the middle of the tile is opaque.
  EXPECT_EQ(context.default_window_icon.rgba[3], 0);
  // Row 16, column 16 is pixel 528, so its alpha byte is at 528 * 4 + 3 = 2115.
  EXPECT_EQ(context.default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(AppContext, CarriesThePermissionsAndTheAssetTable) {
  const auto& context = app_context();
  EXPECT_EQ(context.resolved_permissions->size(), 101u);
  EXPECT_EQ(context.capability->windows.size(), 5u);
  EXPECT_FALSE(context.permission_catalogue->permissions.empty());
  EXPECT_GE(context.assets.size(), 4u);
  // The comparison is by path alone, so a new asset has to be placed by its path and not appended.
  EXPECT_TRUE(std::is_sorted(context.assets.begin(), context.assets.end(),
                             [](const auto& a, const auto& b) { return a.path < b.path; }));
}

}  // namespace
}  // namespace corva::app_context
