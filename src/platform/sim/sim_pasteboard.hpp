#pragma once
// In-memory pasteboard for tests. Scriptable: unavailable (open fails), failing reads or
// writes, non-text content, and another program overwriting the content at a given time.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.hpp"

namespace corva::platform {

class SimPasteboard final : public Pasteboard, public std::enable_shared_from_this<SimPasteboard> {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using NowSource = std::function<TimePoint()>;

  // `now` tells the time that scheduled overwrites are compared with (a fake clock in tests).
  explicit SimPasteboard(NowSource now = [] { return std::chrono::steady_clock::now(); });

  [[nodiscard]] std::expected<std::unique_ptr<PasteboardHandle>, std::string> open() override;

  // Content as another program leaves it.
  void set_text(std::string text);
  void set_non_text();
  void clear();
  // Another program replaces the content with `text` at `at` (seen by the first access from then on).
  void schedule_text(TimePoint at, std::string text);

  // The next successful write through a handle is replaced by `text` at once, as if another
  // program copied right after it.
  void overwrite_after_next_write(std::string text);
  // Called before every read through a handle (outside the pasteboard's lock).
  void set_read_hook(std::function<void()> hook);

  // Failures, each with the library message; an empty optional ends it. `times` < 0: until ended.
  void set_open_failure(std::optional<std::string> message);
  void set_read_failure(std::optional<std::string> message, int times = -1);
  void set_write_failure(std::optional<std::string> message, int times = -1);

  // What is there now (scheduled overwrites that are due are applied first).
  [[nodiscard]] std::optional<std::string> text();
  bool holds_non_text();
  // Every successful write through a handle, in order.
  std::vector<std::string> writes() const;
  int read_count() const;

  // Used by the handles.
  [[nodiscard]] std::expected<std::string, std::string> read_from_handle();
  [[nodiscard]] std::expected<void, std::string> write_from_handle(std::string_view text);

 private:
  enum class Content { Empty, Text, NonText };
  struct Scheduled {
    TimePoint at;
    std::string text;
  };
  struct Failure {
    std::optional<std::string> message;
    int times = -1;
    [[nodiscard]] std::optional<std::string> take();
  };

  void apply_due_locked();

  NowSource now_;
  mutable std::mutex mutex_;
  Content content_ = Content::Empty;
  std::string text_;
  std::vector<Scheduled> scheduled_;
  std::optional<std::string> open_failure_;
  Failure read_failure_;
  Failure write_failure_;
  std::vector<std::string> writes_;
  std::optional<std::string> overwrite_after_write_;
  std::function<void()> read_hook_;
  int reads_ = 0;
};

}  // namespace corva::platform
