/*
 * Plays back scripted update answers and counts what was asked. A test sets the answers first;
 * check() and download_and_install() then return copies of them under one mutex, so the same
 * answer serves repeated calls until it is replaced.
 */
#include "platform/sim/sim_updater.hpp"

namespace corva::platform::sim {

void SimUpdater::answer_checks(CheckAnswer answer) {
  std::lock_guard lock(mutex_);
  check_answer_ = std::move(answer);
}

void SimUpdater::answer_installs(std::vector<UpdateDownloadEvent> events, std::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  install_events_ = std::move(events);
  install_result_ = std::move(result);
}

std::expected<std::optional<AvailableUpdate>, std::string> SimUpdater::check() {
  std::lock_guard lock(mutex_);
  ++checks_;
  return check_answer_;
}

std::expected<void, std::string> SimUpdater::download_and_install(const AvailableUpdate& update,
                                                                  const UpdateEventSink& on_event) {
  // Copied out under the lock and sent after it is released, because a sink that called back into
  // this object would otherwise block on the mutex.
  std::vector<UpdateDownloadEvent> events;
  std::expected<void, std::string> result;
  {
    std::lock_guard lock(mutex_);
    installs_.push_back(update);
    events = install_events_;
    result = install_result_;
  }
  for (const auto& event : events) on_event(event);
  return result;
}

int SimUpdater::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

std::vector<AvailableUpdate> SimUpdater::installs() const {
  std::lock_guard lock(mutex_);
  return installs_;
}

}  // namespace corva::platform::sim
