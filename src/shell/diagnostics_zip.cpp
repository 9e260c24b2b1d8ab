/*
 * Builds a ZIP archive in memory with libzip. create opens an archive over a buffer source, add
 * copies the bytes of an entry into a source that the archive takes over, and finish closes the
 * archive, which writes it into the buffer, then reads the buffer back as a string. After a
 * successful finish the archive handle is null, so neither add nor finish may follow.
 */
#include "shell/diagnostics_zip.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include <zip.h>

namespace corva::shell::diagnostics {
namespace {

// The Unix mode sits in the upper 16 bits of the external attributes: octal 0100644 is 0x81A4,
// which gives 0x81A40000.
constexpr zip_uint32_t kRegularFile0644 = (S_IFREG | 0644u) << 16;

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

}  // namespace

struct ZipBuilder::State {
  zip_source_t* buffer = nullptr;  // the archive's bytes, kept after the archive closes
  zip_t* archive = nullptr;

  ~State() {
    if (archive) zip_discard(archive);
    if (buffer) zip_source_free(buffer);
  }
};

ZipBuilder::ZipBuilder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
ZipBuilder::ZipBuilder(ZipBuilder&&) noexcept = default;
ZipBuilder& ZipBuilder::operator=(ZipBuilder&&) noexcept = default;
ZipBuilder::~ZipBuilder() = default;

std::expected<ZipBuilder, std::string> ZipBuilder::create() {
  auto state = std::make_unique<State>();
  zip_error_t error;
  zip_error_init(&error);
  state->buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!state->buffer) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  // The opened archive takes over one reference and drops it on closing; this second one keeps the
  // bytes readable in finish.
  zip_source_keep(state->buffer);
  state->archive = zip_open_from_source(state->buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!state->archive) {
    std::string text = error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  return ZipBuilder(std::move(state));
}

std::expected<void, std::string> ZipBuilder::add(std::string_view name, std::string_view content) {
  zip_t* archive = state_->archive;
  // libzip releases the copy with free, so it must come from malloc. An empty entry still asks for
  // one byte, as malloc(0) may return null and would look like a lack of memory.
  void* copy = std::malloc(content.empty() ? 1 : content.size());
  if (!copy) return std::unexpected(std::string("Out of memory"));
  if (!content.empty()) std::memcpy(copy, content.data(), content.size());
  zip_source_t* source = zip_source_buffer(archive, copy, content.size(), 1);
  if (!source) {
    std::free(copy);
    return std::unexpected(std::string(zip_strerror(archive)));
  }
  const std::string entry_name(name);
  const zip_int64_t index = zip_file_add(archive, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // After a failed add the source is still ours, and freeing it frees the copy too.
    zip_source_free(source);
    return std::unexpected(std::string(zip_strerror(archive)));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0)
    return std::unexpected(std::string(zip_strerror(archive)));
  return {};
}

std::expected<std::string, std::string> ZipBuilder::finish() {
  if (zip_close(state_->archive) != 0) return std::unexpected(std::string(zip_strerror(state_->archive)));
  // A successful zip_close has freed the handle, and ~State would otherwise discard it a second
  // time. After a failed close the handle stays set for ~State to discard.
  state_->archive = nullptr;
  zip_source_t* buffer = state_->buffer;
  if (zip_source_open(buffer) != 0) return std::unexpected(error_text(zip_source_error(buffer)));
  std::string bytes;
  char chunk[16384];
  while (true) {
    const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
    if (n < 0) {
      std::string text = error_text(zip_source_error(buffer));
      zip_source_close(buffer);
      return std::unexpected(std::move(text));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  return bytes;
}

}  // namespace corva::shell::diagnostics
