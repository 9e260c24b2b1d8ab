#pragma once
// The live settings and the two workflow flags, shared by the coordinator and the shell.

#include <atomic>
#include <memory>
#include <shared_mutex>

#include "core/errors.hpp"

namespace corva::core {
struct AppSettings;
}

namespace corva::core {

using core::AppSettings;

class AppState {
 public:
  explicit AppState(AppSettings settings);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // A copy of the settings in effect, made under the read lock.
  AppSettings get_settings() const;
  // Validates, replaces the record under the write lock, then saves it. A validation failure
  // changes nothing; a save failure leaves the new record in effect.
  [[nodiscard]] core::Result<> update_settings(AppSettings settings);

  bool is_recording() const { return is_recording_.load(std::memory_order_acquire); }
  bool is_processing() const { return is_processing_.load(std::memory_order_acquire); }
  // Written only by the recording workflow.
  void set_recording(bool on) { is_recording_.store(on, std::memory_order_release); }
  void set_processing(bool on) { is_processing_.store(on, std::memory_order_release); }

 private:
  struct Settings;
  std::shared_ptr<Settings> settings_;
  std::atomic<bool> is_recording_{false};
  std::atomic<bool> is_processing_{false};
};

}  // namespace corva::core
