// The Wayland session's shortcut forms without a desktop: the session-kind choice, the command-line
// actions, the lines that bind them and the portal's trigger texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/session_kind.hpp"
#include "platform/wayland/shortcut_actions.hpp"
#include "platform/wayland/shortcut_options.hpp"
#include "platform/wayland/wayland_shortcuts.hpp"

namespace corva::platform::wayland {
namespace {

// value() throws when the text does not parse, so a mistyped shortcut fails the test at once
// instead of comparing some other key.
Shortcut keys(std::string_view text) { return parse_shortcut(text).value(); }

TEST(SessionKind, TheSessionTypeDecidesThenTheWaylandDisplay) {
  struct Case {
    std::string_view type, wayland;
    SessionKind kind;
  };
  // Only "wayland" and "x11" settle the matter by themselves: "x11" stays X11 although wayland-0
  // is set. Any other type, such as "tty" or an empty one, leaves it to the display name, and
  // without that the answer is X11.
  for (const auto& [type, wayland, kind] : std::vector<Case>{{"wayland", "", SessionKind::Wayland},
                                                             {"wayland", "wayland-0", SessionKind::Wayland},
                                                             {"x11", "wayland-0", SessionKind::X11},
                                                             {"x11", "", SessionKind::X11},
                                                             {"", "wayland-1", SessionKind::Wayland},
                                                             {"tty", "wayland-1", SessionKind::Wayland},
                                                             {"", "", SessionKind::X11}})
    EXPECT_EQ(session_kind_from(type, wayland), kind) << type << " / " << wayland;
}

TEST(ShortcutActions, AreReadFromTheArgumentsAfterTheProgram) {
  EXPECT_EQ(action_from_arguments({"corvane", "--hotkey-press"}), ShortcutAction::Press);
  EXPECT_EQ(action_from_arguments({"corvane", "--hotkey-release"}), ShortcutAction::Release);
  EXPECT_EQ(action_from_arguments({"corvane", "--hotkey-toggle"}), ShortcutAction::Toggle);
  EXPECT_EQ(action_from_arguments({"corvane", "--hotkey-cancel"}), ShortcutAction::Cancel);
  // The first element is skipped whatever it holds, so an option standing there is not an action.
  EXPECT_EQ(action_from_arguments({"--hotkey-press"}), std::nullopt) << "the program's own name";
  EXPECT_EQ(action_from_arguments({"corvane"}), std::nullopt);
  // An option must match in full; the common beginning of all four is not enough.
  EXPECT_EQ(action_from_arguments({"corvane", "--hotkey"}), std::nullopt);
  for (const std::string& help : {command_line_help("corvane"), hotkey_command_help("corvane-hotkey")})
    for (auto action : {ShortcutAction::Press, ShortcutAction::Release, ShortcutAction::Toggle, ShortcutAction::Cancel})
      EXPECT_NE(help.find(action_option(action)), std::string::npos) << action_option(action) << " in " << help;
  EXPECT_EQ(not_running_message("/usr/bin/corvane-hotkey", ShortcutAction::Release),
            "/usr/bin/corvane-hotkey: Corvane is not running; --hotkey-release acts on the running instance\n");
}

// The binding lines run the small program beside the running corvane, wherever that lies.
TEST(ShortcutActions, TheHotkeyProgramLiesBesideCorvane) {
  struct Case {
    std::optional<std::filesystem::path> executable;
    std::string program;
  };
  // Only the last path component is replaced, so a directory that itself contains the program's
  // name, as in /opt/corvane-1.0, stays as it is. A bare name, an empty path and an unknown
  // executable all give the bare program name, without a directory.
  for (const auto& [executable, program] : std::vector<Case>{
           {"/usr/bin/corvane", "/usr/bin/corvane-hotkey"},
           {"/home/u/src/corvane/build/release/corvane", "/home/u/src/corvane/build/release/corvane-hotkey"},
           {"/opt/corvane-1.0/corvane", "/opt/corvane-1.0/corvane-hotkey"},
           {"corvane", "corvane-hotkey"},
           {std::filesystem::path{}, "corvane-hotkey"},
           {std::nullopt, "corvane-hotkey"}})
    EXPECT_EQ(hotkey_program_beside(executable), program) << executable.value_or("(unknown)");
}

TEST(ShortcutActions, FreedesktopTriggers) {
  EXPECT_EQ(freedesktop_trigger(keys("alt+space")), "ALT+space");
  EXPECT_EQ(freedesktop_trigger(keys("ctrl+escape")), "CTRL+Escape");
  // The modifiers come out in a fixed order however they were typed: super+shift+ctrl becomes
  // CTRL+SHIFT+LOGO. Both super and cmd map to LOGO. Key names are case-sensitive: "space" and "k"
  // stay lower case, "Escape" and "F5" do not.
  EXPECT_EQ(freedesktop_trigger(keys("super+shift+ctrl+f5")), "CTRL+SHIFT+LOGO+F5");
  EXPECT_EQ(freedesktop_trigger(keys("cmd+k")), "LOGO+k");
}

TEST(ShortcutActions, BindingLinesForEachDesktopFamily) {
  EXPECT_EQ(desktop_family("sway"), DesktopFamily::Sway);
  // The desktop name may be a colon-separated list, so one matching element is enough to find the
  // family.
  EXPECT_EQ(desktop_family("ubuntu:GNOME"), DesktopFamily::Gnome);
  EXPECT_EQ(desktop_family("KDE"), DesktopFamily::Other);
  EXPECT_EQ(desktop_family(""), DesktopFamily::Other);
  const Shortcut primary = keys("alt+space");
  const Shortcut cancel = keys("ctrl+escape");
  // Sway can bind press and release separately, so the primary shortcut takes two lines, the
  // second with --release, while cancel needs one. Alt is written Mod1 here, unlike in the other
  // families' lines.
  EXPECT_EQ(command_binding_lines(DesktopFamily::Sway, primary, cancel, "/usr/bin/corvane-hotkey"),
            (std::vector<std::string>{"bindsym Mod1+space exec /usr/bin/corvane-hotkey --hotkey-press",
                                      "bindsym --release Mod1+space exec /usr/bin/corvane-hotkey --hotkey-release",
                                      "bindsym Ctrl+Escape exec /usr/bin/corvane-hotkey --hotkey-cancel"}));
  // For GNOME a single toggle line replaces the press and release pair, so one key press starts
  // and the next one stops.
  EXPECT_EQ(command_binding_lines(DesktopFamily::Gnome, keys("super+d"), cancel, "corvane-hotkey"),
            (std::vector<std::string>{"Super+d: corvane-hotkey --hotkey-toggle",
                                      "Ctrl+Escape: corvane-hotkey --hotkey-cancel"}));
  // An unknown desktop gets readable descriptions rather than configuration syntax, with press and
  // release told apart in words.
  EXPECT_EQ(command_binding_lines(DesktopFamily::Other, primary, cancel, "corvane-hotkey"),
            (std::vector<std::string>{"Alt+space (press): corvane-hotkey --hotkey-press",
                                      "Alt+space (release): corvane-hotkey --hotkey-release",
                                      "Ctrl+Escape: corvane-hotkey --hotkey-cancel"}));
}

// Without the portal the actions are the only delivery: each reaches the shortcut it stands for.
TEST(WaylandShortcuts, ActionsReachTheRegisteredShortcuts) {
  auto shortcuts = wayland_global_shortcuts(nullptr, false, "/opt/corvane-hotkey", "sway");
  EXPECT_EQ(shortcuts->delivery(), ShortcutDelivery::Commands);
  EXPECT_FALSE(shortcuts->deliver_action(ShortcutAction::Press)) << "nothing registered";

  std::vector<std::pair<std::string, ShortcutState>> calls;
  // The id is copied into the handler because recorder() has returned by the time it runs. calls
  // is held by reference and must outlive every delivery.
  auto recorder = [&calls](std::string id) {
    return [&calls, id](const Shortcut&, ShortcutState state) { calls.emplace_back(id, state); };
  };
  ASSERT_TRUE(shortcuts->register_described_shortcut(keys("alt+space"), {"transcribe", "Start and stop dictation"},
                                                     recorder("transcribe")));
  ASSERT_TRUE(
      shortcuts->register_described_shortcut(keys("ctrl+escape"), {"cancel", "Cancel dictation"}, recorder("cancel")));
  // The id must be unique, not just the keys: ctrl+k is free, yet a second "cancel" is refused.
  // The first handler stays in place, since the calls below name "cancel" and never "x".
  EXPECT_FALSE(shortcuts->register_described_shortcut(keys("ctrl+k"), {"cancel", "again"}, recorder("x")));
  for (auto action : {ShortcutAction::Press, ShortcutAction::Release, ShortcutAction::Toggle, ShortcutAction::Cancel})
    EXPECT_TRUE(shortcuts->deliver_action(action));
  // Four actions make five calls, because Cancel delivers a press and a release at once while
  // Press, Release and Toggle deliver one state each. The list is compared without any waiting, so
  // the handlers must have run inside deliver_action().
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, ShortcutState>>{{"transcribe", ShortcutState::Pressed},
                                                                       {"transcribe", ShortcutState::Released},
                                                                       {"transcribe", ShortcutState::Toggled},
                                                                       {"cancel", ShortcutState::Pressed},
                                                                       {"cancel", ShortcutState::Released}}));
  // The program path and the desktop name given at construction both show in this line: "sway"
  // selects the bindsym form.
  EXPECT_EQ(shortcuts->command_binding_lines(keys("alt+space")).front(),
            "bindsym Mod1+space exec /opt/corvane-hotkey --hotkey-press");

  ASSERT_TRUE(shortcuts->unregister_all());
  // After unregistering, an action finds no target and is reported as undelivered, just as before
  // the first registration.
  EXPECT_FALSE(shortcuts->deliver_action(ShortcutAction::Cancel));
}

}  // namespace
}  // namespace corva::platform::wayland
