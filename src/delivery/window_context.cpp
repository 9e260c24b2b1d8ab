/*
 * Reports which window has the focus, reusing a recent answer while it is younger than the cache's
 * time to live. capture_context checks the switch, then the cache, and only then asks the window
 * source, storing what it gets. When the service is off, has no source or finds no window, callers
 * receive the "Unknown" placeholder instead of an error. Stopping the service or switching it off
 * through on_settings_changed empties the cache.
 */
#include "delivery/window_context.hpp"

#include "core/settings.hpp"
#include "util/log.hpp"

namespace corva::delivery {
namespace {

constexpr std::string_view kLogTarget = "corva::services::context_service";

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

// An integer part and its fraction, the fraction's digits written until nothing is left.
std::string decimal_with_unit(std::uint64_t integer, std::uint64_t fraction, std::uint64_t divisor,
                              std::string_view unit) {
  std::string text = std::to_string(integer);
  if (fraction > 0) {
    text += '.';
    // `divisor` starts as the place value of the first decimal, which keeps leading zeros: for
    // 1.05 s the fraction 50,000,000 over 100,000,000 writes 0, then over 10,000,000 writes 5 and
    // leaves nothing.
    while (fraction > 0 && divisor > 0) {
      text += static_cast<char>('0' + fraction / divisor);
      fraction %= divisor;
      divisor /= 10;
    }
  }
  text += unit;
  return text;
}

}  // namespace

std::string debug_duration(std::chrono::nanoseconds duration) {
  // A negative duration is treated as zero and reads "0ns".
  auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0));
  std::uint64_t seconds = total / 1'000'000'000, nanos = total % 1'000'000'000;
  if (seconds > 0) return decimal_with_unit(seconds, nanos, 100'000'000, "s");
  if (nanos >= 1'000'000) return decimal_with_unit(nanos / 1'000'000, nanos % 1'000'000, 100'000, "ms");
  // 12,345 ns gives 12 and a remainder of 345, written with divisor 100 as "12.345µs".
  if (nanos >= 1'000) return decimal_with_unit(nanos / 1'000, nanos % 1'000, 100, "\u00b5s");
  return decimal_with_unit(nanos, 0, 1, "ns");
}

WindowContext WindowContext::unknown(const util::Clock& clock) {
  return WindowContext{"Unknown", "Unknown", std::nullopt, clock.now()};
}

WindowContext WindowContext::of(const platform::FocusedWindow& window, const util::Clock& clock) {
  // The instance name stands in when the window has no class name.
  const std::string& program = window.class_name.empty() ? window.instance_name : window.class_name;
  return WindowContext{window.title.empty() ? "Unknown" : window.title, program.empty() ? "Unknown" : program,
                       std::nullopt, clock.now()};
}

ContextAwarenessService::ContextAwarenessService(std::chrono::milliseconds cache_ttl, bool enabled,
                                                 std::shared_ptr<util::Clock> clock,
                                                 std::shared_ptr<platform::FocusedWindowSource> windows)
    : cache_ttl_(cache_ttl),
      cache_(std::make_shared<Cache>()),
      enabled_(enabled),
      clock_(std::move(clock)),
      windows_(std::move(windows)) {
  log_initialized();
}

WindowContext ContextAwarenessService::capture_fresh() const {
  if (!windows_) {
    util::log::warn(kLogTarget, "[CONTEXT] Context capture not implemented for this platform");
    return WindowContext::unknown(*clock_);
  }
  if (auto window = windows_->focused_window()) return WindowContext::of(*window, *clock_);
  util::log::debug(kLogTarget, "[CONTEXT] No focused window found, returning Unknown Context");
  return WindowContext::unknown(*clock_);
}

void ContextAwarenessService::log_initialized() const {
  util::log::debug(kLogTarget, "[CONTEXT] {} initialized with enabled={}", name(), bool_text(enabled_));
}

// Only enabled_ gates a capture; running_ is not consulted. The context is returned as a copy, so
// a later cache change does not affect the caller.
core::Result<WindowContext> ContextAwarenessService::capture_context() {
  if (!enabled_) {
    util::log::debug(kLogTarget, "[CONTEXT] Context awareness disabled, returning Unknown Context");
    return WindowContext::unknown(*clock_);
  }
  {
    std::lock_guard lock(cache_->mutex);
    if (const auto& cached = cache_->entry) {
      // Age is taken from the steady clock, so setting the system time neither expires nor
      // prolongs an entry. The comparison is strict: with a limit of 100 ms, an entry aged exactly
      // 100 ms is captured anew, and a limit of zero never serves the cache.
      auto age = clock_->steady_now() - cached->cached_at;
      if (age < cache_ttl_) {
        util::log::debug(kLogTarget, "[CONTEXT] Using cached context (age: {})", debug_duration(age));
        return cached->context;
      }
    }
  }
  util::log::debug(kLogTarget, "[CONTEXT] Cache miss or expired, capturing fresh context");
  // Runs without the lock, so a slow window query does not block other callers. Two callers that
  // miss together both capture, and the later store wins.
  WindowContext fresh = capture_fresh();

  std::lock_guard lock(cache_->mutex);
  // The time is read after the capture, so the query itself does not use up the entry's life. A
  // placeholder from a failed lookup is cached like any other context.
  cache_->entry = CachedContext{fresh, clock_->steady_now()};
  return fresh;
}

core::Result<> ContextAwarenessService::clear_cache() {
  {
    std::lock_guard lock(cache_->mutex);
    cache_->entry.reset();
  }
  util::log::debug(kLogTarget, "[CONTEXT] Cache cleared");
  return {};
}

core::Result<> ContextAwarenessService::initialize(const core::AppSettings& settings) {
  enabled_ = settings.context_awareness_enabled;
  log_initialized();
  return {};
}

core::Result<> ContextAwarenessService::start() {
  running_ = true;
  util::log::debug(kLogTarget, "[CONTEXT] {} started", name());
  return {};
}

core::Result<> ContextAwarenessService::stop() {
  running_ = false;
  if (auto cleared = clear_cache(); !cleared) return cleared;
  util::log::debug(kLogTarget, "[CONTEXT] {} stopped", name());
  return {};
}

core::Result<> ContextAwarenessService::on_settings_changed(const core::AppSettings& settings) {
  bool enabled = settings.context_awareness_enabled;
  // An unchanged switch leaves the cache alone, so saving unrelated settings costs no new capture.
  if (enabled == enabled_) return {};
  util::log::debug(kLogTarget, "[CONTEXT] {} configuration updated: enabled={} (was {})", name(), bool_text(enabled),
                   bool_text(enabled_));
  enabled_ = enabled;
  // Without this, switching off and quickly on again could serve a context from before the switch.
  if (!enabled) return clear_cache();
  return {};
}

}  // namespace corva::delivery
