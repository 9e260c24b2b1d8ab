// Build-time generator of src/app_context/embedded.hpp's definitions.
//
//   corva_embed_gen --dist DIR --init-script FILE --icons DIR --public-key FILE --out FILE.cpp
//
// Every file below DIR becomes a Brotli-compressed asset keyed by its path from DIR ("/index.html");
// the init script is embedded as text with its SHA-256 CSP source; every icon file is embedded as is
// and icons/32x32.png is decoded into RGBA pixels. Prints the asset byte totals.

#include <brotli/encode.h>
#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

struct Options {
  fs::path dist, init_script, icons, public_key, out;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "corva_embed_gen: " << message << "\n";
  std::exit(1);
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Options parse_options(int argc, char** argv) {
  std::map<std::string, fs::path> values;
  for (int i = 1; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
  auto take = [&](const char* name) {
    auto found = values.find(name);
    if (found == values.end()) fail(std::string("missing ") + name);
    return found->second;
  };
  return {take("--dist"), take("--init-script"), take("--icons"), take("--public-key"), take("--out")};
}

bool is_text(const fs::path& path) {
  const auto ext = path.extension().string();
  return ext == ".html" || ext == ".js" || ext == ".css" || ext == ".svg" || ext == ".json";
}

Bytes brotli(const Bytes& plain, bool text) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  Bytes out(size);
  const auto mode = text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, plain.size(), plain.data(), &size,
                             out.data())) {
    fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // terminating NUL
  return out;
}

std::string csp_hash(const Bytes& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, script.data(), script.size());
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

Bytes decode_png_rgba(const Bytes& png, unsigned expected_width, unsigned expected_height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) fail("cannot decode the window icon PNG");
  image.format = PNG_FORMAT_RGBA;
  if (image.width != expected_width || image.height != expected_height) {
    png_image_free(&image);
    fail("the window icon must be 32 x 32");
  }
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    fail("cannot decode the window icon PNG");
  }
  return pixels;
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void write_array(std::ostream& out, const std::string& name, const Bytes& bytes) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(bytes[i]) << ",";
  }
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });
  return files;
}

struct Totals {
  size_t count = 0, compressed = 0, plain = 0;
};

Totals write_assets(std::ostream& out, const fs::path& dist) {
  Totals totals;
  std::ostringstream table;
  for (const auto& relative : files_below(dist)) {
    const Bytes plain = read_file(dist / relative);
    const Bytes packed = brotli(plain, is_text(relative));
    const std::string name = "kAsset" + std::to_string(totals.count);
    write_array(out, name, packed);
    table << "  {" << cpp_string(std::string("/").append(relative.generic_string())) << ", {" << name << ", "
          << packed.size() << "}, " << plain.size() << "},\n";
    ++totals.count;
    totals.compressed += packed.size();
    totals.plain += plain.size();
  }
  if (totals.count == 0) fail("no built pages in " + dist.string());
  out << "const EmbeddedAsset kAssets[] = {\n" << table.str() << "};\n\n";
  return totals;
}

void write_icons(std::ostream& out, const fs::path& icons) {
  const char* names[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns", "icon.ico"};
  std::ostringstream table;
  int index = 0;
  for (const char* name : names) {
    const std::string array = "kIcon" + std::to_string(index++);
    const Bytes bytes = read_file(icons / name);
    write_array(out, array, bytes);
    table << "  {" << cpp_string(std::string("icons/") + name) << ", {" << array << ", " << bytes.size() << "}},\n";
  }
  out << "const EmbeddedFile kIcons[] = {\n" << table.str() << "};\n\n";
  write_array(out, "kWindowIcon", decode_png_rgba(read_file(icons / "32x32.png"), 32, 32));
}

void write_source(std::ostream& out, const Options& options, Totals& totals) {
  out << "// Generated by corva_embed_gen; do not edit.\n#include \"app_context/embedded.hpp\"\n\n"
         "namespace corva::app_context::generated {\nnamespace {\n\n";
  totals = write_assets(out, options.dist);

  Bytes script = read_file(options.init_script);
  write_array(out, "kInitScript", script);
  out << "const std::string_view kInitScriptHashes[] = {" << cpp_string(csp_hash(script)) << "};\n\n";

  write_icons(out, options.icons);
  const Bytes key = read_file(options.public_key);
  out << "const char kPublicKey[] = " << cpp_string(base64(key.data(), key.size())) << ";\n\n";

  out << "}  // namespace\n\n"
         "std::span<const EmbeddedAsset> assets() { return kAssets; }\n"
         "std::string_view page_init_script() {\n"
         "  return {reinterpret_cast<const char*>(kInitScript), "
      << script.size()
      << "};\n}\n"
         "std::span<const std::string_view> init_script_hashes() { return kInitScriptHashes; }\n"
         "std::span<const EmbeddedFile> icon_files() { return kIcons; }\n"
         "std::span<const unsigned char> default_window_icon_rgba() { return kWindowIcon; }\n"
         "std::string_view updater_public_key() { return kPublicKey; }\n\n"
         "}  // namespace corva::app_context::generated\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) fail("libsodium could not start");
  const Options options = parse_options(argc, argv);
  std::ostringstream source;
  Totals totals;
  write_source(source, options, totals);

  // Written through a temporary file so an interrupted run never leaves half a source behind.
  const fs::path temporary = options.out.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out || !(out << source.str())) fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, options.out);
  std::printf("Embedded %zu page assets: %zu compressed bytes for %zu plain bytes\n", totals.count, totals.compressed,
              totals.plain);
  return 0;
}
