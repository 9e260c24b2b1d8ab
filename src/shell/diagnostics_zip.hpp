#pragma once
// A ZIP archive built in memory: entries compressed with Deflate and marked as regular files
// with permissions 0644; `finish` gives the archive's bytes.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corva::shell::diagnostics {

class ZipBuilder {
 public:
  [[nodiscard]] static std::expected<ZipBuilder, std::string> create();
  ZipBuilder(ZipBuilder&&) noexcept;
  ZipBuilder& operator=(ZipBuilder&&) noexcept;
  ~ZipBuilder();

  [[nodiscard]] std::expected<void, std::string> add(std::string_view name, std::string_view content);
  // Writes the central directory; the builder is spent afterwards.
  [[nodiscard]] std::expected<std::string, std::string> finish();

 private:
  struct State;
  explicit ZipBuilder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace corva::shell::diagnostics
