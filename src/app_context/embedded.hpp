#pragma once
// Data the build embeds into the binary: the built pages (Brotli-compressed), the page
// initialisation script with its CSP hash, the icon files and the updater's public key.
// The definitions are generated from ui/ and this folder by gen/embed_gen.cpp.

#include <cstddef>
#include <span>
#include <string_view>

namespace corva::app_context {

struct EmbeddedAsset {
  std::string_view path;  // from the root of the built pages, beginning with "/"
  std::span<const unsigned char> compressed;
  std::size_t plain_size;
};

struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;
};

namespace generated {

// Sorted by path.
std::span<const EmbeddedAsset> assets();
std::string_view page_init_script();
// CSP sources ('sha256-…') of the initialisation scripts the shell injects into every page.
std::span<const std::string_view> init_script_hashes();
std::span<const EmbeddedFile> icon_files();
// "icons/32x32.png" decoded to 32 x 32 RGBA pixels.
std::span<const unsigned char> default_window_icon_rgba();
// Base64 of the minisign public-key file.
std::string_view updater_public_key();

}  // namespace generated
}  // namespace corva::app_context
