#pragma once
// Key-event poster for tests: records every posted event; the source can be made to fail.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/key_events.hpp"

namespace corva::platform {

struct PostedKeyEvent {
  std::uint16_t key_code = 0;
  bool key_down = false;
  std::uint64_t flags = 0;
  bool operator==(const PostedKeyEvent&) const = default;
};

class SimKeyEventPoster final : public KeyEventPoster, public std::enable_shared_from_this<SimKeyEventPoster> {
 public:
  std::unique_ptr<KeyEventSource> create_source() override;

  void set_source_fails(bool fails);
  // Called after each posted event (a test can let the focused program react).
  void on_post(std::function<void(const PostedKeyEvent&)> hook);

  std::vector<PostedKeyEvent> events() const;
  int sources_created() const;

  void record(const PostedKeyEvent& event);

 private:
  mutable std::mutex mutex_;
  bool source_fails_ = false;
  int sources_ = 0;
  std::vector<PostedKeyEvent> events_;
  std::function<void(const PostedKeyEvent&)> hook_;
};

}  // namespace corva::platform
