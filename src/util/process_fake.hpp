#pragma once
// A scripted ProcessRunner for tests: records every request and answers from a queue of
// scripted results (then from a fallback handler, else with a successful empty run).

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "util/process.hpp"

namespace corva::util {

class RecordingProcessRunner final : public ProcessRunner {
 public:
  using Result = std::expected<ProcessOutput, IoError>;
  using Handler = std::function<Result(const ProcessRequest&)>;

  // Answers the next unanswered call.
  void push_result(Result result) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(result));
  }
  void push_exit(int code, std::string stdout_text = {}, std::string stderr_text = {}) {
    ProcessOutput output;
    output.exit_code = code;
    output.stdout_text = std::move(stdout_text);
    output.stderr_text = std::move(stderr_text);
    push_result(std::move(output));
  }
  // Answers calls once the scripted results are used up.
  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  [[nodiscard]] Result run(const ProcessRequest& request) override {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(request);
      if (!scripted_.empty()) {
        Result result = std::move(scripted_.front());
        scripted_.pop_front();
        return result;
      }
      handler = handler_;
    }
    if (handler) return handler(request);
    ProcessOutput output;
    output.exit_code = 0;
    return output;
  }

  std::vector<ProcessRequest> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t call_count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // program followed by args of each call.
  std::vector<std::vector<std::string>> argvs() const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> out;
    for (const auto& call : calls_) {
      std::vector<std::string> argv{call.program};
      argv.insert(argv.end(), call.args.begin(), call.args.end());
      out.push_back(std::move(argv));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ProcessRequest> calls_;
  std::deque<Result> scripted_;
  Handler handler_;
};

}  // namespace corva::util
