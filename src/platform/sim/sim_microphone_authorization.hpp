#pragma once
// Scriptable microphone authorisation for tests.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/microphone_authorization.hpp"

namespace corva::platform::sim {

class SimMicrophoneAuthorization final : public MicrophoneAuthorization {
 public:
  // What happens to the completion handed to `request_access`.
  enum class Answer {
    GrantOnOtherThread,  // runs on a new thread with true, joined before request_access returns
    DenyOnOtherThread,   // the same with false
    Keep,                // kept for `complete_pending` (an answer that comes late or never)
    Drop,                // destroyed without running
  };

  void set_available(bool available);
  void set_can_request(bool can_request);
  // Status answers in order of the queries; the last one repeats. Default: {0}.
  void set_statuses(std::vector<int> statuses);
  void set_answer(Answer answer);

  // Runs a kept completion with `granted` (on the calling thread); false when none is kept.
  bool complete_pending(bool granted);
  int status_queries() const;
  int request_calls() const;

  bool capture_device_available() override;
  int authorization_status() override;
  bool can_request_access() override;
  void request_access(std::function<void(bool granted)> completion) override;

 private:
  mutable std::mutex mutex_;
  bool available_ = true;
  bool can_request_ = true;
  std::vector<int> statuses_{0};
  std::size_t next_status_ = 0;
  Answer answer_ = Answer::GrantOnOtherThread;
  std::function<void(bool)> pending_;
  int status_queries_ = 0;
  int request_calls_ = 0;
};

}  // namespace corva::platform::sim
