#pragma once
// The one logging facade: every line has a level, a target (a module path such as
// "corva::core::audio_service") and a message. Lines go to the sinks that are switched on
// (standard output, a log file) and to every live CaptureSink (tests).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace corva::util::log {

enum class Level { Error = 0, Warn = 1, Info = 2, Debug = 3 };

std::string_view level_name(Level level);

// Lines above this level are dropped. Default: Info.
void set_max_level(Level level);
Level max_level();
bool enabled(Level level);

void write(Level level, std::string_view target, std::string_view message);

// Sinks of the running application.
void enable_stdout(bool on);
// Appends to the file at `path` (created with its folders). Returns false when it cannot be opened.
bool open_file_sink(const std::filesystem::path& path);
void close_file_sink();
void flush();
// Keeps the lines written from now on while no sink is switched on (up to 5000, with their times);
// the first sink switched on then receives them first. For a process that does not know yet
// whether it will keep running, and so whether a log file is its own.
void hold_lines();

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}

struct Record {
  Level level;
  std::string target;
  std::string message;
};

// Collects every line written while it lives (from any thread). Several may live at once.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> records() const;
  // True when some line has exactly this level, target and message.
  bool contains(Level level, std::string_view target, std::string_view message) const;
  // True when some line's message contains `fragment`.
  bool contains_text(std::string_view fragment) const;
  // Number of lines whose message equals `message` exactly.
  std::size_t count(std::string_view message) const;
  void clear();

  // Used by the facade.
  void push(Record record);

 private:
  struct State;
  State* state_;
};

}  // namespace corva::util::log
