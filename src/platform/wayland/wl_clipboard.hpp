#pragma once
// The CLIPBOARD and PRIMARY selections of a Wayland desktop through its data-control protocol,
// spoken by wl-clipboard's `wl-copy` and `wl-paste` as child processes (they reach the selections
// without the keyboard focus). `wl-copy` leaves a process of its own serving the text until the
// selection changes hands. Plain text is offered and asked for as UTF-8 text.

#include <memory>

#include "platform/pasteboard.hpp"
#include "util/process.hpp"

namespace corva::platform::wayland {

enum class WaylandSelection { Clipboard, Primary };

class WlClipboardPasteboard final : public Pasteboard {
 public:
  WlClipboardPasteboard(util::ProcessRunner& runner, WaylandSelection selection);
  [[nodiscard]] std::expected<std::unique_ptr<PasteboardHandle>, std::string> open() override;

 private:
  util::ProcessRunner& runner_;
  WaylandSelection selection_;
};

}  // namespace corva::platform::wayland
