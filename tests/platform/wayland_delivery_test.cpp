/*
 * Checks how text and key presses reach other programs in a Wayland session. The first two tests
 * hand sets of desktop offers to the choosing functions and compare the clipboard and key ways
 * that come back. The others give a recording process runner to the wl-clipboard pasteboard and
 * the wtype key source. Results are queued before the calls and used up one per run, in order, so
 * the queue must match the order of reads and writes; the recorded calls then show the program,
 * arguments, input and time limits.
 */
#include <gtest/gtest.h>

#include "platform/wayland/delivery_ways.hpp"
#include "platform/wayland/wayland_delivery.hpp"
#include "platform/wayland/wl_clipboard.hpp"
#include "platform/wayland/wtype_key_events.hpp"
#include "util/process_fake.hpp"

namespace corva::platform::wayland {
namespace {

using Args = std::vector<std::string>;

TEST(WaylandDeliveryWays, EachDesktopGetsTheWayItOffersOrNone) {
  struct Case {
    std::string name;
    DeliveryOffers offers;
    ClipboardWay clipboard;
    KeyWay keys;
  };
  // The protocol and its tool count only as a pair: data_control needs wl_clipboard, and
  // virtual_keyboard needs wtype. In the fourth case data_control stands alone, so XWayland's
  // selections are taken; in the fifth the missing wtype sends the keys to the portal.
  const Case cases[] = {
      {"sway",
       {.data_control = true, .wl_clipboard = true, .virtual_keyboard = true, .wtype = true},
       ClipboardWay::DataControl,
       KeyWay::VirtualKeyboard},
      {"KWin",
       {.data_control = true, .wl_clipboard = true, .portal_keyboard = true},
       ClipboardWay::DataControl,
       KeyWay::RemoteDesktopPortal},
      {"Mutter with XWayland",
       {.xwayland = true, .portal_keyboard = true},
       ClipboardWay::XWaylandSelections,
       KeyWay::RemoteDesktopPortal},
      {"data-control without wl-clipboard",
       {.data_control = true, .xwayland = true},
       ClipboardWay::XWaylandSelections,
       KeyWay::None},
      {"virtual keyboard without wtype",
       {.virtual_keyboard = true, .portal_keyboard = true},
       ClipboardWay::None,
       KeyWay::RemoteDesktopPortal},
      {"nothing", {}, ClipboardWay::None, KeyWay::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_clipboard_way(c.offers), c.clipboard);
    EXPECT_EQ(choose_key_way(c.offers), c.keys);
  }
  // The reason names the missing half. With no offer at all it is the desktop's lack; once the
  // protocol is there, it is the tool to install.
  EXPECT_EQ(no_keys_reason({}),
            "this desktop offers no way to send keys (no virtual keyboard, no RemoteDesktop portal keyboard)");
  EXPECT_EQ(no_keys_reason({.virtual_keyboard = true}), "wtype is not installed");
  EXPECT_EQ(no_clipboard_reason({.data_control = true}), "wl-clipboard (wl-copy, wl-paste) is not installed");
}

TEST(WaylandDeliveryWays, DataControlWithoutThePrimarySelectionGivesXWaylandsOrNone) {
  const DeliveryOffers clipboard_only{.data_control = true, .wl_clipboard = true};
  DeliveryOffers both = clipboard_only;
  both.data_control_primary = true;
  DeliveryOffers with_xwayland = clipboard_only;
  with_xwayland.xwayland = true;
  EXPECT_NE(wayland_selection(clipboard_only, WaylandSelection::Clipboard), nullptr);
  EXPECT_EQ(wayland_selection(clipboard_only, WaylandSelection::Primary), nullptr);
  EXPECT_NE(wayland_selection(both, WaylandSelection::Primary), nullptr);
  // The CLIPBOARD stays with data-control; PRIMARY is XWayland's X11 selection, not wl-clipboard's.
  EXPECT_NE(std::dynamic_pointer_cast<WlClipboardPasteboard>(wayland_selection(with_xwayland, WaylandSelection::Clipboard)),
            nullptr);
  // Shared pointers compare by address, so this asks for the very object that
  // system_primary_selection() hands out, not another of its kind.
  EXPECT_EQ(wayland_selection(with_xwayland, WaylandSelection::Primary), system_primary_selection());
}

TEST(WlClipboardPasteboard, WritesAndReadsUtf8TextThroughWlClipboard) {
  for (auto selection : {WaylandSelection::Clipboard, WaylandSelection::Primary}) {
    SCOPED_TRACE(selection == WaylandSelection::Primary ? "primary" : "clipboard");
    const Args primary = selection == WaylandSelection::Primary ? Args{"--primary"} : Args{};
    util::RecordingProcessRunner runner;
    // The first result answers the write below, the second, with its text as standard output, the
    // read.
    runner.push_exit(0);
    runner.push_exit(0, "Grüße,\n東京\n");
    auto handle = WlClipboardPasteboard(runner, selection).open();
    ASSERT_TRUE(handle.has_value());
    // The text starts like an option on purpose: without the "--" expected in the arguments below,
    // wl-copy would parse "-n" itself.
    ASSERT_TRUE((*handle)->write_text("-n Grüße").has_value());
    EXPECT_EQ((*handle)->read_text(), "Grüße,\n東京\n");  // the text as the owner gave it, newlines kept

    const auto calls = runner.calls();
    ASSERT_EQ(calls.size(), 2U);
    Args copy = primary, paste = primary;
    copy.insert(copy.end(), {"--type", "text/plain;charset=utf-8", "--", "-n Grüße"});
    paste.insert(paste.end(), {"--no-newline", "--type", "text"});
    EXPECT_EQ(calls[0].program, "wl-copy");
    EXPECT_EQ(calls[0].args, copy);
    // wl-copy leaves a process serving the selection: it must hold none of our pipes.
    EXPECT_FALSE(calls[0].capture_output);
    EXPECT_EQ(calls[1].program, "wl-paste");
    EXPECT_EQ(calls[1].args, paste);
    // A read of an empty selection may never end (KWin): it gives up well before the write does.
    EXPECT_EQ(calls[0].time_limit, std::chrono::milliseconds(2000));
    EXPECT_EQ(calls[1].time_limit, std::chrono::milliseconds(500));
  }
}

TEST(WlClipboardPasteboard, FailuresCarryTheToolsMessage) {
  util::RecordingProcessRunner runner;
  // Four results for four calls in turn: a failed read with a message, a failed write without one,
  // a read that times out, and a write whose tool cannot be started.
  runner.push_exit(1, "", "No selection\n");
  runner.push_exit(1);
  util::ProcessOutput stuck;
  stuck.timed_out = true;
  // A run ended at its limit also carries the signal that ended it; the message must speak of the
  // time limit, not of signal 9.
  stuck.signal = 9;
  runner.push_result(stuck);
  runner.push_result(std::unexpected(util::IoError::custom(util::IoErrorKind::NotFound, "not found")));
  auto handle = *WlClipboardPasteboard(runner, WaylandSelection::Clipboard).open();
  EXPECT_EQ(handle->read_text().error(), "wl-paste failed (exit status: 1): No selection");
  EXPECT_EQ(handle->write_text("x").error(), "wl-copy failed (exit status: 1)");
  EXPECT_EQ(handle->read_text().error(), "wl-paste did not finish within 500 ms");
  // rfind from position 0 matches only at the start, so this fixes the prefix and leaves the
  // system's own wording open.
  EXPECT_EQ(handle->write_text("x").error().rfind("wl-copy could not be started: ", 0), 0U);
}

// Each wtype run starts with a throw-away Shift (a new virtual keyboard may drop its first event)
// and ends with a throw-away key (GTK ignores the highest key code of a small keymap).
TEST(WtypeKeyEvents, ChordsAndTextAreFramedAgainstTheVirtualKeyboardsFaults) {
  // In wtype's arguments -M and -P press a modifier or a key, -m and -p release it. Head and tail
  // each release what they press, so nothing stays held around the middle part.
  const Args head{"-M", "shift", "-m", "shift"};
  const Args tail{"-P", "Control_L", "-p", "Control_L"};
  auto framed = [&](Args middle) {
    Args all = head;
    all.insert(all.end(), middle.begin(), middle.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  const Key ctrl[] = {Key::Control};
  const Key shift[] = {Key::Shift};
  EXPECT_EQ(wtype_chord_arguments(ctrl, Key::V), framed({"-M", "ctrl", "-P", "v", "-p", "v", "-m", "ctrl"}));
  EXPECT_EQ(wtype_chord_arguments(shift, Key::Insert),
            framed({"-M", "shift", "-P", "Insert", "-p", "Insert", "-m", "shift"}));
  // A lone "-" makes wtype read the text from standard input, so the text itself never appears
  // among the arguments.
  EXPECT_EQ(wtype_text_arguments(), framed({"-"}));
}

TEST(WtypeKeyEvents, TextGoesOnStandardInputAndFailuresAreReported) {
  util::RecordingProcessRunner runner;
  runner.push_exit(0);
  runner.push_exit(1, "", "Compositor does not support the virtual keyboard protocol\n");
  auto source = WtypeKeyEventPoster(runner).create_source();
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->type_text("-Grüße, 東京").has_value());
  EXPECT_EQ(runner.calls()[0].stdin_data, "-Grüße, 東京");
  const Key ctrl[] = {Key::Control};
  EXPECT_EQ(source->post_chord(ctrl, Key::V).error(),
            "wtype failed (exit status: 1): Compositor does not support the virtual keyboard protocol");
}

}  // namespace
}  // namespace corva::platform::wayland
