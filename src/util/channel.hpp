#pragma once
// Unbounded multi-producer, single-consumer channel. Senders are copyable; the channel is
// closed for the receiver when every sender is gone (after the queued items are taken), and
// closed for senders when the receiver is gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace corva::util {

enum class RecvError { Disconnected };
enum class TryRecvError { Empty, Disconnected };
enum class RecvTimeoutError { Timeout, Disconnected };

// A send on a channel whose receiver is gone; the value comes back.
template <class T>
struct SendError {
  T value;
};

inline constexpr std::string_view SEND_ERROR_TEXT = "sending on a closed channel";
inline constexpr std::string_view RECV_ERROR_TEXT = "receiving on a closed channel";
inline constexpr std::string_view RECV_TIMEOUT_TEXT = "timed out waiting on channel";
inline constexpr std::string_view TRY_RECV_EMPTY_TEXT = "receiving on an empty channel";

namespace channel_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace channel_detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel();

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value and returns at once; fails only when the receiver is gone.
  [[nodiscard]] std::expected<void, SendError<T>> send(T value) const {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::unexpected(SendError<T>{std::move(value)});
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return {};
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }

  void attach() {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for an item; Disconnected once the queue is empty and every sender is gone.
  [[nodiscard]] std::expected<T, RecvError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
    return take(lock);
  }

  [[nodiscard]] std::expected<T, TryRecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (!state_->queue.empty()) return take(lock);
    return std::unexpected(state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
  }

  // Waits up to `timeout` until an item is queued or every sender is gone, taking nothing: true
  // then, false when the time ran out.
  template <class Rep, class Period>
  [[nodiscard]] bool wait_ready(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
  }

  template <class Rep, class Period>
  [[nodiscard]] std::expected<T, RecvTimeoutError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    const bool woke =
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!state_->queue.empty()) return take(lock);
    return std::unexpected(woke ? RecvTimeoutError::Disconnected : RecvTimeoutError::Timeout);
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>();
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  T take(std::unique_lock<std::mutex>&) {
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  // Items still queued are released with the receiver, as senders can no longer reach it.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  Sender<T> sender(state);
  Receiver<T> receiver(std::move(state));
  return {std::move(sender), std::move(receiver)};
}

inline std::string_view display(RecvError) { return RECV_ERROR_TEXT; }
inline std::string_view display(TryRecvError e) {
  return e == TryRecvError::Empty ? TRY_RECV_EMPTY_TEXT : "receiving on an empty and disconnected channel";
}
inline std::string_view display(RecvTimeoutError e) {
  return e == RecvTimeoutError::Timeout ? RECV_TIMEOUT_TEXT : "channel is empty and sending half is closed";
}

}  // namespace corva::util
