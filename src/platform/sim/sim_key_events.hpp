#pragma once
// Key-event poster for tests: records every posted event and typed text; the source, or typing,
// can be made to fail.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_events.hpp"

namespace corva::platform {

struct PostedKeyEvent {
  Key key = Key::Control;
  bool key_down = false;
  bool operator==(const PostedKeyEvent&) const = default;
};

class SimKeyEventPoster final : public KeyEventPoster, public std::enable_shared_from_this<SimKeyEventPoster> {
 public:
  std::unique_ptr<KeyEventSource> create_source() override;

  void set_source_fails(bool fails);
  // Typing fails with `message` until ended with an empty optional.
  void set_typing_failure(std::optional<std::string> message);
  // Chords are refused with `message`, none of their keys posted, until ended with an empty optional
  // (a desktop that does not take the keys).
  void set_chord_failure(std::optional<std::string> message);
  [[nodiscard]] std::optional<std::string> chord_failure() const;
  // Called after each posted event (a test can let the focused program react).
  void on_post(std::function<void(const PostedKeyEvent&)> hook);

  std::vector<PostedKeyEvent> events() const;
  // Every text typed, in order.
  std::vector<std::string> typed() const;
  int sources_created() const;

  void record(const PostedKeyEvent& event);
  [[nodiscard]] std::expected<void, std::string> record_typed(std::string_view text);

 private:
  mutable std::mutex mutex_;
  bool source_fails_ = false;
  int sources_ = 0;
  std::vector<PostedKeyEvent> events_;
  std::optional<std::string> typing_failure_;
  std::optional<std::string> chord_failure_;
  std::vector<std::string> typed_;
  std::function<void(const PostedKeyEvent&)> hook_;
};

}  // namespace corva::platform
