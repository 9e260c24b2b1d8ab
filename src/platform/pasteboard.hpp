#pragma once
// The general pasteboard: open a handle, read its plain text, replace its content with plain text.
// Every failure carries the pasteboard library's message text.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corva::platform {

class PasteboardHandle {
 public:
  virtual ~PasteboardHandle() = default;
  // Fails when the pasteboard holds no plain text or cannot be reached.
  [[nodiscard]] virtual std::expected<std::string, std::string> read_text() = 0;
  // Replaces the whole content with `text` as plain text.
  [[nodiscard]] virtual std::expected<void, std::string> write_text(std::string_view text) = 0;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  [[nodiscard]] virtual std::expected<std::unique_ptr<PasteboardHandle>, std::string> open() = 0;
};

// The pasteboard of this desktop (the X11 CLIPBOARD selection on Linux). Shared by every user.
std::shared_ptr<Pasteboard> system_pasteboard();
// The X11 PRIMARY selection (what terminals paste with Shift+Insert or the middle button), with
// the same handle interface.
std::shared_ptr<Pasteboard> system_primary_selection();

}  // namespace corva::platform
