/*
 * Simulates a pasteboard whose handles read and write one shared content state through the board
 * that opened them. Texts scheduled for a later time are not applied by a timer: they take effect
 * when the content is next inspected, read or written and the supplied clock has reached them. The
 * board must be owned by a std::shared_ptr before open() is called, since each handle keeps it
 * alive.
 */
#include "platform/sim/sim_pasteboard.hpp"

#include <algorithm>

namespace corva::platform {
namespace {

class SimPasteboardHandle final : public PasteboardHandle {
 public:
  explicit SimPasteboardHandle(std::shared_ptr<SimPasteboard> board) : board_(std::move(board)) {}
  std::expected<std::string, std::string> read_text() override { return board_->read_from_handle(); }
  std::expected<void, std::string> write_text(std::string_view text) override {
    return board_->write_from_handle(text);
  }

 private:
  std::shared_ptr<SimPasteboard> board_;
};

}  // namespace

SimPasteboard::SimPasteboard(NowSource now) : now_(std::move(now)) {}

// Uses up one scripted failure, if there is one. A positive count runs down: with 2, two calls
// return the message and the third returns nothing. A negative count never runs down, so the
// failure lasts until it is replaced; zero means no failure.
std::optional<std::string> SimPasteboard::Failure::take() {
  if (!message || times == 0) return std::nullopt;
  std::optional<std::string> result = message;
  if (times > 0 && --times == 0) message.reset();
  return result;
}

std::expected<std::unique_ptr<PasteboardHandle>, std::string> SimPasteboard::open() {
  std::lock_guard lock(mutex_);
  if (open_failure_) return std::unexpected(*open_failure_);
  return std::make_unique<SimPasteboardHandle>(shared_from_this());
}

void SimPasteboard::set_text(std::string text) {
  std::lock_guard lock(mutex_);
  content_ = Content::Text;
  text_ = std::move(text);
}

void SimPasteboard::set_non_text() {
  std::lock_guard lock(mutex_);
  content_ = Content::NonText;
  text_.clear();
}

void SimPasteboard::clear() {
  std::lock_guard lock(mutex_);
  content_ = Content::Empty;
  text_.clear();
}

void SimPasteboard::schedule_text(TimePoint at, std::string text) {
  std::lock_guard lock(mutex_);
  scheduled_.push_back({at, std::move(text)});
  // Sorting by time lets apply_due_locked take a prefix of the list. The sort is stable, so of two
  // texts due at the same time the one scheduled later is applied last and remains.
  std::stable_sort(scheduled_.begin(), scheduled_.end(),
                   [](const Scheduled& a, const Scheduled& b) { return a.at < b.at; });
}

void SimPasteboard::set_open_failure(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(message);
}

void SimPasteboard::set_read_failure(std::optional<std::string> message, int times) {
  std::lock_guard lock(mutex_);
  read_failure_ = {std::move(message), times};
}

void SimPasteboard::set_write_failure(std::optional<std::string> message, int times) {
  std::lock_guard lock(mutex_);
  write_failure_ = {std::move(message), times};
}

// Lets the test inspect the content without running the read hook, raising the read count or using
// up a scripted read failure.
std::optional<std::string> SimPasteboard::text() {
  std::lock_guard lock(mutex_);
  apply_due_locked();
  if (content_ != Content::Text) return std::nullopt;
  return text_;
}

bool SimPasteboard::holds_non_text() {
  std::lock_guard lock(mutex_);
  apply_due_locked();
  return content_ == Content::NonText;
}

std::vector<std::string> SimPasteboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

int SimPasteboard::read_count() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

void SimPasteboard::overwrite_after_next_write(std::string text) {
  std::lock_guard lock(mutex_);
  overwrite_after_write_ = std::move(text);
}

void SimPasteboard::set_read_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  read_hook_ = std::move(hook);
}

std::expected<std::string, std::string> SimPasteboard::read_from_handle() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = read_hook_;
  }
  // The hook runs before the lock is taken again, so it may change the board, and this read then
  // sees the change.
  if (hook) hook();
  std::lock_guard lock(mutex_);
  apply_due_locked();
  // Counted before the failure check, so failed reads are included.
  ++reads_;
  if (auto failure = read_failure_.take()) return std::unexpected(*failure);
  switch (content_) {
    case Content::Text: return text_;
    case Content::NonText: return std::unexpected(std::string("the pasteboard holds no plain text"));
    case Content::Empty: break;
  }
  return std::unexpected(std::string("the pasteboard is empty"));
}

std::expected<void, std::string> SimPasteboard::write_from_handle(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Due texts are applied first so that this write lands on top of them. They take effect even
  // when the write itself then fails.
  apply_due_locked();
  if (auto failure = write_failure_.take()) return std::unexpected(*failure);
  content_ = Content::Text;
  text_.assign(text);
  writes_.emplace_back(text);
  // Imitates another program replacing the text straight after the write: writes() lists the
  // written text, while readers get the replacement. It happens once, and a failed write leaves it
  // armed for the next.
  if (overwrite_after_write_) {
    text_ = std::move(*overwrite_after_write_);
    overwrite_after_write_.reset();
  }
  return {};
}

// The caller must hold the mutex. The clock is called under it too, so the clock must not call
// back into the board.
void SimPasteboard::apply_due_locked() {
  if (scheduled_.empty()) return;
  TimePoint now = now_();
  // A text due exactly now counts as due. With texts at 10, 20 and 30 and the clock at 20, the
  // first two are applied in order, the one from 20 remains as the content, and the one at 30
  // stays scheduled.
  auto due_end = std::find_if(scheduled_.begin(), scheduled_.end(), [&](const Scheduled& s) { return s.at > now; });
  for (auto it = scheduled_.begin(); it != due_end; ++it) {
    content_ = Content::Text;
    text_ = it->text;
  }
  scheduled_.erase(scheduled_.begin(), due_end);
}

}  // namespace corva::platform
