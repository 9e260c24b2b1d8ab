#pragma once
// The updater for tests: answers checks with what the test scripted and records installs.

#include <mutex>
#include <vector>

#include "platform/updater.hpp"

namespace corva::platform::sim {

class SimUpdater final : public Updater {
 public:
  using CheckAnswer = std::expected<std::optional<AvailableUpdate>, std::string>;

  // Every later check gives this answer (at start: no update).
  void answer_checks(CheckAnswer answer);
  // Every later install sends these events and then gives this result.
  void answer_installs(std::vector<UpdateDownloadEvent> events, std::expected<void, std::string> result);

  [[nodiscard]] std::expected<std::optional<AvailableUpdate>, std::string> check() override;
  [[nodiscard]] std::expected<void, std::string> download_and_install(const AvailableUpdate& update,
                                                                      const UpdateEventSink& on_event) override;

  int checks() const;
  std::vector<AvailableUpdate> installs() const;

 private:
  mutable std::mutex mutex_;
  CheckAnswer check_answer_{std::optional<AvailableUpdate>()};
  std::vector<UpdateDownloadEvent> install_events_;
  std::expected<void, std::string> install_result_;
  int checks_ = 0;
  std::vector<AvailableUpdate> installs_;
};

}  // namespace corva::platform::sim
