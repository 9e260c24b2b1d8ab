#include "platform/wayland/wl_clipboard.hpp"

#include <chrono>
#include <vector>

namespace corva::platform::wayland {
namespace {

using namespace std::chrono_literals;
// Both tools answer at once when the desktop does; the limit only bounds a stuck one.
constexpr auto kToolTimeLimit = 2s;
// KWin never tells a new data-control client of an empty selection, and wl-paste waits for that
// word until its limit: a read that long finds nothing, so it ends sooner than the write.
constexpr auto kReadTimeLimit = 500ms;
constexpr const char* kUtf8Text = "text/plain;charset=utf-8";

class WlClipboardHandle final : public PasteboardHandle {
 public:
  WlClipboardHandle(util::ProcessRunner& runner, WaylandSelection selection) : runner_(runner), selection_(selection) {}

  std::expected<std::string, std::string> read_text() override {
    util::ProcessRequest request("wl-paste", with_selection({"--no-newline", "--type", "text"}));
    request.time_limit = kReadTimeLimit;
    auto ran = util::run_to_success(runner_, request);
    if (!ran) return std::unexpected(std::move(ran.error()));
    return std::move(ran->stdout_text);
  }

  // The text goes as wl-copy's argument: its standard streams are left closed so that the process
  // it leaves serving the selection holds no pipe of ours.
  std::expected<void, std::string> write_text(std::string_view text) override {
    util::ProcessRequest request("wl-copy", with_selection({"--type", kUtf8Text, "--", std::string(text)}));
    request.time_limit = kToolTimeLimit;
    request.capture_output = false;
    if (auto ran = util::run_to_success(runner_, request); !ran) return std::unexpected(std::move(ran.error()));
    return {};
  }

 private:
  std::vector<std::string> with_selection(std::vector<std::string> args) const {
    if (selection_ == WaylandSelection::Primary) args.insert(args.begin(), "--primary");
    return args;
  }

  util::ProcessRunner& runner_;
  WaylandSelection selection_;
};

}  // namespace

WlClipboardPasteboard::WlClipboardPasteboard(util::ProcessRunner& runner, WaylandSelection selection)
    : runner_(runner), selection_(selection) {}

std::expected<std::unique_ptr<PasteboardHandle>, std::string> WlClipboardPasteboard::open() {
  return std::make_unique<WlClipboardHandle>(runner_, selection_);
}

}  // namespace corva::platform::wayland
