#pragma once
// Synthetic keys on a Wayland desktop that offers the virtual keyboard protocol (wlroots
// compositors such as sway), spoken by `wtype` as a child process. Each run is a new virtual
// keyboard with a keymap of its own, which brings two faults of those desktops: the first event
// of a new keyboard may be dropped, and GTK ignores the highest key code of a small keymap. Every
// run therefore starts with a throw-away Shift and ends with a throw-away key.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/key_events.hpp"
#include "util/process.hpp"

namespace corva::platform::wayland {

// wtype's arguments for a chord: `key` pressed and let go with `modifiers` held.
std::vector<std::string> wtype_chord_arguments(std::span<const Key> modifiers, Key key);
// wtype's arguments for typing text read from its standard input.
std::vector<std::string> wtype_text_arguments();

class WtypeKeyEventPoster final : public KeyEventPoster {
 public:
  explicit WtypeKeyEventPoster(util::ProcessRunner& runner);
  std::unique_ptr<KeyEventSource> create_source() override;
  std::string_view way_name() const override { return "the virtual keyboard (wtype)"; }

 private:
  util::ProcessRunner& runner_;
};

}  // namespace corva::platform::wayland
