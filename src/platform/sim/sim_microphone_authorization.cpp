/*
 * Plays back scripted microphone permission answers and counts the status queries and access
 * requests. A request is completed on another thread, kept until complete_pending, or dropped,
 * depending on the answer set beforehand. Completions run without the mutex held, so they may call
 * back into this object.
 */
#include "platform/sim/sim_microphone_authorization.hpp"

#include <thread>
#include <utility>

namespace corva::platform::sim {

void SimMicrophoneAuthorization::set_available(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

void SimMicrophoneAuthorization::set_can_request(bool can_request) {
  std::lock_guard lock(mutex_);
  can_request_ = can_request;
}

void SimMicrophoneAuthorization::set_statuses(std::vector<int> statuses) {
  std::lock_guard lock(mutex_);
  // An empty list becomes {0}, so authorization_status always has an element to index; the
  // position restarts with the new list.
  statuses_ = statuses.empty() ? std::vector<int>{0} : std::move(statuses);
  next_status_ = 0;
}

void SimMicrophoneAuthorization::set_answer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

bool SimMicrophoneAuthorization::complete_pending(bool granted) {
  std::function<void(bool)> completion;
  {
    std::lock_guard lock(mutex_);
    // Taking the completion out under the lock makes it run at most once, and lets it place a new
    // request that is kept in turn.
    completion = std::exchange(pending_, nullptr);
  }
  if (!completion) return false;
  completion(granted);
  return true;
}

int SimMicrophoneAuthorization::status_queries() const {
  std::lock_guard lock(mutex_);
  return status_queries_;
}

int SimMicrophoneAuthorization::request_calls() const {
  std::lock_guard lock(mutex_);
  return request_calls_;
}

bool SimMicrophoneAuthorization::capture_device_available() {
  std::lock_guard lock(mutex_);
  return available_;
}

int SimMicrophoneAuthorization::authorization_status() {
  std::lock_guard lock(mutex_);
  ++status_queries_;
  const int status = statuses_[next_status_];
  // The position stops at the last element: with statuses {0, 3}, successive queries answer 0, 3,
  // 3.
  if (next_status_ + 1 < statuses_.size()) ++next_status_;
  return status;
}

bool SimMicrophoneAuthorization::can_request_access() {
  std::lock_guard lock(mutex_);
  return can_request_;
}

void SimMicrophoneAuthorization::request_access(std::function<void(bool granted)> completion) {
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    ++request_calls_;
    answer = answer_;
    if (answer == Answer::Keep) {
      // Only one completion is kept; a second request replaces the first, which then never runs.
      pending_ = std::move(completion);
      return;
    }
  }
  if (answer == Answer::Drop) return;  // `completion` is destroyed here without running
  const bool granted = answer == Answer::GrantOnOtherThread;
  // The join means the completion has finished when this returns, so the caller must not hold a
  // lock that the completion needs.
  std::thread([completion = std::move(completion), granted] { completion(granted); }).join();
}

}  // namespace corva::platform::sim
