/*
 * Sends each log line that passes the level filter to the live captures and then to standard
 * output, the log file or both. With neither output switched on, lines can be held in memory and
 * are replayed, with their original times, into the first output enabled. One mutex guards the
 * outputs, the capture list and the held lines, while the level is an atomic read without it. Each
 * capture has a second mutex for its records, taken after the shared one when a line is written.
 */
#include "util/log.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace corva::util::log {
namespace {

// Stored as the enum's number, where a larger value is more verbose: at Info (2), Warn (1) passes
// and Debug (3) is dropped.
std::atomic<int> g_max_level{static_cast<int>(Level::Info)};

// Caps memory while no output is on; once full, newer lines are dropped and the earliest stay.
constexpr std::size_t kMaxHeldLines = 5000;

// The line is already formatted with its target, and the time is that of the write, so a replay
// shows when the line was logged and not when it was released.
struct HeldLine {
  spdlog::log_clock::time_point time;
  Level level;
  std::string line;
};

// The captures are plain pointers that this struct does not own; each CaptureSink adds and removes
// itself.
struct Sinks {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> stdout_logger;
  std::shared_ptr<spdlog::logger> file_logger;
  std::vector<CaptureSink*> captures;
  bool holding = false;
  std::vector<HeldLine> held;
};

Sinks& sinks() {
  static Sinks* instance = new Sinks();  // never destroyed: logging stays safe during exit
  return *instance;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
  }
  return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& name, spdlog::sink_ptr sink) {
  auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
  logger->set_pattern("[%Y-%m-%d][%H:%M:%S.%e][%l] %v");
  // Lets all lines through, so enabled() is the only level filter.
  logger->set_level(spdlog::level::trace);
  // Every line reaches the file at once: "Open Logs", the diagnostics archive and a crash see it all.
  logger->flush_on(spdlog::level::trace);
  return logger;
}

// Hands the held lines to the sink just switched on; called with the sinks' lock held.
void release_held(Sinks& s, spdlog::logger& logger) {
  if (!s.holding) return;
  for (const HeldLine& held : s.held) logger.log(held.time, spdlog::source_loc{}, to_spdlog(held.level), held.line);
  s.held.clear();
  s.held.shrink_to_fit();
  // Holding ends with the first release. If that output is later switched off, lines are not held
  // again until hold_lines is called.
  s.holding = false;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
  }
  return "INFO";
}

// Relaxed order is enough because the level guards no other data; a thread may see a change
// slightly late.
void set_max_level(Level level) { g_max_level.store(static_cast<int>(level), std::memory_order_relaxed); }
Level max_level() { return static_cast<Level>(g_max_level.load(std::memory_order_relaxed)); }
bool enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
  // Checked again here because error() and direct callers do not test the level first.
  if (!enabled(level)) return;
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  // Runs under the shared lock, so a capture cannot finish its destruction during the push.
  // Captures get the line whether or not an output is on.
  for (CaptureSink* capture : s.captures) capture->push(Record{level, std::string(target), std::string(message)});
  if (!s.stdout_logger && !s.file_logger) {
    if (s.holding && s.held.size() < kMaxHeldLines)
      s.held.push_back({spdlog::log_clock::now(), level, fmt::format("[{}] {}", target, message)});
    return;
  }
  const auto line = fmt::format("[{}] {}", target, message);
  if (s.stdout_logger) s.stdout_logger->log(to_spdlog(level), line);
  if (s.file_logger) s.file_logger->log(to_spdlog(level), line);
}

void enable_stdout(bool on) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  // Switching on twice keeps the existing logger, and the held lines are released only when a new
  // one is made.
  if (on && !s.stdout_logger) {
    s.stdout_logger = make_logger("stdout", std::make_shared<spdlog::sinks::stdout_sink_mt>());
    release_held(s, *s.stdout_logger);
  } else if (!on) {
    s.stdout_logger.reset();
  }
}

// Opens the file before taking the lock and changes shared state only on success, so a failure
// leaves the current file logger and the held lines as they were. A second successful call
// replaces the earlier file.
bool open_file_sink(const std::filesystem::path& path) {
  std::shared_ptr<spdlog::logger> logger;
  try {
    logger = make_logger("file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false));
  } catch (const spdlog::spdlog_ex&) {
    return false;
  }
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.file_logger = std::move(logger);
  // Still under the lock that write takes, so no new line can reach the file ahead of the held
  // ones.
  release_held(s, *s.file_logger);
  return true;
}

void hold_lines() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  // Does nothing when an output is already on, since lines then have somewhere to go.
  if (!s.stdout_logger && !s.file_logger) s.holding = true;
}

void close_file_sink() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.file_logger) s.file_logger->flush();
  // Standard output, if on, keeps receiving lines. With no output left, lines reach only the
  // captures unless hold_lines is called.
  s.file_logger.reset();
}

void flush() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.stdout_logger) s.stdout_logger->flush();
  if (s.file_logger) s.file_logger->flush();
}

struct CaptureSink::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

// The state is built before the pointer is published in the list, so a write from another thread
// finds it ready.
CaptureSink::CaptureSink() : state_(new State()) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.captures.push_back(this);
}

CaptureSink::~CaptureSink() {
  {
    auto& s = sinks();
    std::lock_guard lock(s.mutex);
    // Must come before the delete: write pushes while holding this lock, so once the entry is gone
    // no push can still be using state_.
    std::erase(s.captures, this);
  }
  delete state_;
}

void CaptureSink::push(Record record) {
  std::lock_guard lock(state_->mutex);
  state_->records.push_back(std::move(record));
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep logging.
std::vector<Record> CaptureSink::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

bool CaptureSink::contains(Level level, std::string_view target, std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(),
                     [&](const Record& r) { return r.level == level && r.target == target && r.message == message; });
}

// Looks at the message only, not the target, and an empty fragment matches any record.
bool CaptureSink::contains_text(std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(),
                     [&](const Record& r) { return r.message.find(fragment) != std::string::npos; });
}

std::size_t CaptureSink::count(std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  return static_cast<std::size_t>(std::count_if(state_->records.begin(), state_->records.end(),
                                                [&](const Record& r) { return r.message == message; }));
}

// Removes what was collected so far; the sink stays registered and goes on collecting.
void CaptureSink::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace corva::util::log
