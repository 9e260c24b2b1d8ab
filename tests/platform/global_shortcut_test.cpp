// The hotkey text parser shared by every form of the global shortcuts, and the form that stands
// in when no X display can be opened.

#include <gtest/gtest.h>

#include "platform/global_shortcut.hpp"
#include "support/scoped_env.hpp"
#include "util/log.hpp"

namespace corva::platform {
namespace {

// One hotkey as a user might type it, with the spelling that `text()` must give back for it after
// parsing.
struct ParseCase {
  std::string text;
  // Modifiers come out in the fixed order ctrl, alt, shift, super, followed by the key name,
  // whatever order they were typed in.
  std::string canonical;
};

// Aliases, left and right variants and repeats all fold into one modifier. In "cmd+shift+a", cmd
// becomes super and moves behind shift, giving "shift+super+a"; "alt+alt+k" keeps a single alt.
// Punctuation turns into a key name only where the parser knows one, so "[" becomes "bracketleft"
// while "$" stays as it is.
TEST(ParseShortcut, ReadsModifiersAndKeysWithoutRegardToCaseOrBlanks) {
  const std::vector<ParseCase> cases{
      {"alt+space", "alt+space"},
      {"option+space", "alt+space"},
      {"Option+Space", "alt+space"},
      {"ctrl+escape", "ctrl+escape"},
      {"CONTROL+Esc", "ctrl+escape"},
      {" ctrl + alt + k ", "ctrl+alt+k"},
      {"cmd+shift+a", "shift+super+a"},
      {"command+shift+A", "shift+super+a"},
      {"super+k", "super+k"},
      {"win+k", "super+k"},
      {"rightalt+space", "alt+space"},
      {"rightctrl+rightshift+x", "ctrl+shift+x"},
      {"shift+alt+ctrl+k", "ctrl+alt+shift+k"},
      {"alt+alt+k", "alt+k"},
      {"k", "k"},
      {"ctrl+7", "ctrl+7"},
      {"ctrl+[", "ctrl+bracketleft"},
      {"ctrl+]", "ctrl+bracketright"},
      {"ctrl+bracketleft", "ctrl+bracketleft"},
      {"alt+-", "alt+minus"},
      {"alt+return", "alt+return"},
      {"alt+enter", "alt+return"},
      {"alt+tab", "alt+tab"},
      {"alt+backspace", "alt+backspace"},
      {"ctrl+up", "ctrl+up"},
      {"ctrl+Down", "ctrl+down"},
      {"ctrl+left", "ctrl+left"},
      {"ctrl+right", "ctrl+right"},
      {"ctrl+pageup", "ctrl+prior"},
      {"f5", "f5"},
      {"shift+F12", "shift+f12"},
      {"ctrl+f35", "ctrl+f35"},
      // Characters whose X names ("dollar", "asciitilde") are no key names of the parser.
      {"ctrl+$", "ctrl+$"},
      {"alt+~", "alt+~"},
      {"super+#", "super+#"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->text(), c.canonical);
    // The whole parsed value is compared here, not just its text. "ctrl+[" prints as
    // "ctrl+bracketleft", so that spelling must also be accepted and mean the same shortcut, or a
    // hotkey stored in canonical form would not load again.
    EXPECT_EQ(parse_shortcut(parsed->text()), parsed) << "the canonical text reads back";
  }
}

// Messages are compared whole, so rewording one in the parser means changing its row. "f0" and
// "f36" sit just outside the accepted range, whose upper end "f35" is read in the test above.
TEST(ParseShortcut, RefusesWhatItCannotRead) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "empty hotkey"},
      {"   ", "empty hotkey"},
      {"ctrl+", "empty key name in \"ctrl+\""},
      {"ctrl++k", "empty key name in \"ctrl++k\""},
      {"+k", "empty key name in \"+k\""},
      {"ctrl+alt", "\"ctrl+alt\" has no main key after its modifiers"},
      {"shift", "\"shift\" has no main key after its modifiers"},
      {"hyper+k", "unknown key name \"hyper\""},
      {"ctrl+foo", "unknown key name \"foo\""},
      {"opt+space", "unknown key name \"opt\""},
      {"ctrl+f0", "unknown key name \"f0\""},
      {"ctrl+f36", "unknown key name \"f36\""},
      {"ctrl+é", "unknown key name \"é\""},
      {"k+ctrl", "the main key \"k\" must come last"},
      {"a+b", "the main key \"a\" must come last"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_shortcut(text);
    ASSERT_FALSE(parsed) << parsed->text();
    EXPECT_EQ(parsed.error(), error);
  }
}

TEST(SystemGlobalShortcuts, WithoutAnXDisplayNothingCanBeRegisteredAndThatIsLoggedOnce) {
  // The environment has to be prepared before the first call below. The Wayland variable matters
  // for the wording: the expected error speaks of a Wayland session without an X11 display.
  corva::testing::ScopedEnv display("DISPLAY", std::nullopt);
  corva::testing::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
  // Capturing starts before either object exists, so a line logged during creation is counted as
  // well.
  util::log::CaptureSink sink;
  auto first = system_global_shortcuts([](std::function<void()> task) { task(); });
  auto second = system_global_shortcuts([](std::function<void()> task) { task(); });
  // Clearing succeeds even though nothing can be registered, so a caller may clear first without
  // looking at the session type.
  EXPECT_TRUE(first->unregister_all());
  auto registered = first->register_shortcut(*parse_shortcut("alt+space"), [](const Shortcut&, ShortcutState) {});
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(),
            "global hotkeys need an X11 display; this Wayland session has none, and Wayland does not let programs "
            "grab keys");
  EXPECT_FALSE(second->register_shortcut(*parse_shortcut("alt+space"), [](const Shortcut&, ShortcutState) {}));
  // Two objects and two refused registrations may together leave just one such line; each refusal
  // still reaches its caller as an error.
  std::size_t lines = 0;
  for (const auto& record : sink.records())
    if (record.message.starts_with("Global hotkeys are not available")) ++lines;
  EXPECT_EQ(lines, 1U);
}

}  // namespace
}  // namespace corva::platform
