/*
 * Creates key sources that forward key events and typed text to the poster they came from, which
 * stores them under its mutex. Sources share ownership of the poster, so it lives at least as long
 * as they do. Failures are read at the time of each call, so changing them also affects sources
 * created earlier.
 */
#include "platform/sim/sim_key_events.hpp"

namespace corva::platform {
namespace {

class SimKeyEventSource final : public KeyEventSource {
 public:
  explicit SimKeyEventSource(std::shared_ptr<SimKeyEventPoster> poster) : poster_(std::move(poster)) {}
  void post_key(Key key, bool key_down) override { poster_->record({key, key_down}); }
  std::expected<void, std::string> type_text(std::string_view text) override { return poster_->record_typed(text); }
  // The scripted failure is checked before the base class is reached, so a refused chord records
  // no key events, not even its modifiers.
  std::expected<void, std::string> post_chord(std::span<const Key> modifiers, Key key) override {
    if (auto failure = poster_->chord_failure()) return std::unexpected(*failure);
    return KeyEventSource::post_chord(modifiers, key);
  }

 private:
  std::shared_ptr<SimKeyEventPoster> poster_;
};

}  // namespace

std::unique_ptr<KeyEventSource> SimKeyEventPoster::create_source() {
  std::lock_guard lock(mutex_);
  // A refused creation yields null and is not counted in sources_created().
  if (source_fails_) return nullptr;
  ++sources_;
  // shared_from_this() requires the poster to be owned by a std::shared_ptr already; otherwise it
  // throws std::bad_weak_ptr.
  return std::make_unique<SimKeyEventSource>(shared_from_this());
}

void SimKeyEventPoster::set_source_fails(bool fails) {
  std::lock_guard lock(mutex_);
  source_fails_ = fails;
}

void SimKeyEventPoster::set_typing_failure(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  typing_failure_ = std::move(message);
}

void SimKeyEventPoster::set_chord_failure(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  chord_failure_ = std::move(message);
}

std::optional<std::string> SimKeyEventPoster::chord_failure() const {
  std::lock_guard lock(mutex_);
  return chord_failure_;
}

std::vector<std::string> SimKeyEventPoster::typed() const {
  std::lock_guard lock(mutex_);
  return typed_;
}

std::expected<void, std::string> SimKeyEventPoster::record_typed(std::string_view text) {
  std::lock_guard lock(mutex_);
  // Text refused by a scripted failure is not added to the typed texts.
  if (typing_failure_) return std::unexpected(*typing_failure_);
  typed_.emplace_back(text);
  return {};
}

void SimKeyEventPoster::on_post(std::function<void(const PostedKeyEvent&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<PostedKeyEvent> SimKeyEventPoster::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int SimKeyEventPoster::sources_created() const {
  std::lock_guard lock(mutex_);
  return sources_;
}

void SimKeyEventPoster::record(const PostedKeyEvent& event) {
  // The hook runs on a copy after the lock is released, so it can read events() or install another
  // hook. The event is already recorded by then.
  std::function<void(const PostedKeyEvent&)> hook;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    hook = hook_;
  }
  if (hook) hook(event);
}

}  // namespace corva::platform
