#pragma once
// The window context of a recording: which window and program the user dictated into, read from
// the focused window (its title, and its class as the program), or the placeholder "Unknown"
// context when none is known; behind a 100 ms cache and an on/off switch.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <mutex>

#include "core/service.hpp"
#include "platform/focused_window.hpp"
#include "util/clock.hpp"

namespace corva::delivery {

struct WindowContext {
  std::string window_title;
  std::string process_name;
  std::optional<std::string> browser_url;
  std::chrono::system_clock::time_point captured_at;

  // Title and process "Unknown", no URL, captured now.
  static WindowContext unknown(const util::Clock& clock);
  // The window's title and class, captured now; an empty part reads "Unknown".
  static WindowContext of(const platform::FocusedWindow& window, const util::Clock& clock);
};

struct CachedContext {
  WindowContext context;
  std::chrono::steady_clock::time_point cached_at;
};

// Rust's `{:?}` text of a duration ("50ms", "1.5s", "12.345µs").
std::string debug_duration(std::chrono::nanoseconds duration);

class ContextAwarenessService final : public core::Service {
 public:
  static constexpr std::chrono::milliseconds kDefaultCacheTtl{100};

  // Without a focused-window source every capture gives the placeholder.
  ContextAwarenessService(std::chrono::milliseconds cache_ttl, bool enabled, std::shared_ptr<util::Clock> clock,
                          std::shared_ptr<platform::FocusedWindowSource> windows = nullptr);

  [[nodiscard]] core::Result<WindowContext> capture_context();
  [[nodiscard]] core::Result<> clear_cache();

  std::string_view name() const override { return "ContextAwarenessService"; }
  [[nodiscard]] core::Result<> initialize(const core::AppSettings& settings) override;
  [[nodiscard]] core::Result<> start() override;
  [[nodiscard]] core::Result<> stop() override;
  [[nodiscard]] core::Result<> on_settings_changed(const core::AppSettings& settings) override;
  bool is_running() const override { return running_; }

  bool enabled() const { return enabled_; }

 private:
  void log_initialized() const;
  WindowContext capture_fresh() const;

  std::chrono::milliseconds cache_ttl_;
  struct Cache {
    std::mutex mutex;
    std::optional<CachedContext> entry;
  };
  std::shared_ptr<Cache> cache_;
  bool enabled_;
  bool running_ = false;
  std::shared_ptr<util::Clock> clock_;
  std::shared_ptr<platform::FocusedWindowSource> windows_;
};

}  // namespace corva::delivery
