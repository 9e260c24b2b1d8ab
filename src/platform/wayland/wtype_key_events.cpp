/*
 * Turns key events, chords and text into argument lists for `wtype` and starts one child process
 * per call. The lists pass through `framed`, which puts the throw-away events around them, and
 * then through `run`, which sets the time limit and turns a failed run into an error text. The
 * sources keep no key state between calls, only the reference to the runner.
 */
#include "platform/wayland/wtype_key_events.hpp"

#include <chrono>

namespace corva::platform::wayland {
namespace {

using namespace std::chrono_literals;
constexpr auto kChordTimeLimit = 3s;
constexpr auto kTypingTimeLimit = 20s;
constexpr const char* kThrowAwayKey = "Control_L";

// Whatever is not Shift comes out as "ctrl", so the modifiers of a chord must be Control or Shift.
std::string_view modifier_name(Key key) { return key == Key::Shift ? "shift" : "ctrl"; }

std::string_view key_name(Key key) {
  switch (key) {
    case Key::Control: return "Control_L";
    case Key::Shift: return "Shift_L";
    case Key::Insert: return "Insert";
    case Key::V: return "v";
  }
  return "v";
}

bool is_modifier(Key key) { return key == Key::Control || key == Key::Shift; }

// `framed({"-"})` gives `-M shift -m shift - -P Control_L -p Control_L`.
std::vector<std::string> framed(std::vector<std::string> middle) {
  std::vector<std::string> args{"-M", "shift", "-m", "shift"};
  args.insert(args.end(), middle.begin(), middle.end());
  args.insert(args.end(), {"-P", kThrowAwayKey, "-p", kThrowAwayKey});
  return args;
}

class WtypeSource final : public KeyEventSource {
 public:
  explicit WtypeSource(util::ProcessRunner& runner) : runner_(runner) {}

  void post_key(Key key, bool key_down) override {
    // Modifiers and ordinary keys have separate options: Shift going down is `-M shift`, V going
    // up is `-p v`.
    std::string option = is_modifier(key) ? (key_down ? "-M" : "-m") : (key_down ? "-P" : "-p");
    std::string name(is_modifier(key) ? modifier_name(key) : key_name(key));
    (void)run(framed({option, name}), std::nullopt, kChordTimeLimit);
  }

  std::expected<void, std::string> post_chord(std::span<const Key> modifiers, Key key) override {
    return run(wtype_chord_arguments(modifiers, key), std::nullopt, kChordTimeLimit);
  }

  std::expected<void, std::string> type_text(std::string_view text) override {
    // The text travels through standard input, so one that begins with a dash is not taken for an
    // option.
    return run(wtype_text_arguments(), std::string(text), kTypingTimeLimit);
  }

 private:
  std::expected<void, std::string> run(std::vector<std::string> args, std::optional<std::string> input,
                                       std::chrono::milliseconds limit) {
    util::ProcessRequest request("wtype", std::move(args));
    request.stdin_data = std::move(input);
    request.time_limit = limit;
    if (auto ran = util::run_to_success(runner_, request); !ran) return std::unexpected(std::move(ran.error()));
    return {};
  }

  util::ProcessRunner& runner_;
};

}  // namespace

std::vector<std::string> wtype_chord_arguments(std::span<const Key> modifiers, Key key) {
  std::vector<std::string> middle;
  for (Key modifier : modifiers) middle.insert(middle.end(), {"-M", std::string(modifier_name(modifier))});
  middle.insert(middle.end(), {"-P", std::string(key_name(key)), "-p", std::string(key_name(key))});
  // Modifiers are let go in reverse order, so they nest: Control and Shift with V give `-M ctrl -M
  // shift -P v -p v -m shift -m ctrl`.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
    middle.insert(middle.end(), {"-m", std::string(modifier_name(*it))});
  return framed(std::move(middle));
}

std::vector<std::string> wtype_text_arguments() { return framed({"-"}); }

WtypeKeyEventPoster::WtypeKeyEventPoster(util::ProcessRunner& runner) : runner_(runner) {}

// The source refers to the runner and not to this poster, so it may outlive the poster but not the
// runner.
std::unique_ptr<KeyEventSource> WtypeKeyEventPoster::create_source() { return std::make_unique<WtypeSource>(runner_); }

}  // namespace corva::platform::wayland
