#pragma once
// Forms for a desktop that offers no way to do a thing: each fails with the reason, so that what
// could not be done is said, never taken as done.

#include <memory>
#include <string>

#include "platform/focused_window.hpp"
#include "platform/key_events.hpp"
#include "platform/pasteboard.hpp"

namespace corva::platform {

class UnavailablePasteboard final : public Pasteboard {
 public:
  explicit UnavailablePasteboard(std::string reason) : reason_(std::move(reason)) {}
  [[nodiscard]] std::expected<std::unique_ptr<PasteboardHandle>, std::string> open() override {
    return std::unexpected(reason_);
  }

 private:
  std::string reason_;
};

class UnavailableKeyEventPoster final : public KeyEventPoster {
 public:
  explicit UnavailableKeyEventPoster(std::string reason) : reason_(std::move(reason)) {}
  std::unique_ptr<KeyEventSource> create_source() override { return nullptr; }
  std::string_view way_name() const override { return "no way (none offered)"; }
  KeyAccess key_access() const override { return KeyAccess::NotOffered; }
  std::string unavailable_reason() const override { return reason_; }

 private:
  std::string reason_;
};

// The desktop does not tell which window has the focus.
class UnknownFocusedWindowSource final : public FocusedWindowSource {
 public:
  [[nodiscard]] std::optional<FocusedWindow> focused_window() override { return std::nullopt; }
};

}  // namespace corva::platform
