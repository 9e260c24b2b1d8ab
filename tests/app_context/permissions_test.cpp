/*
 * Checks how permissions become decisions: a catalogue of allow and deny entries, grouped in sets,
 * is resolved with the capabilities into a table from command to grants, and a window's call is
 * then checked by its label and command. The built-in table is compared by its counts and by
 * single decisions, while the last test resolves a small capability of its own against the real
 * catalogue.
 */
#include "app_context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corva::app_context {
namespace {

TEST(Permissions, ResolvedTableHasTheHundredAndOneCommandsForTheFiveWindows) {
  const auto& resolved = resolved_permissions();
  EXPECT_EQ(resolved.size(), 101u);
  for (const auto& [command, grants] : resolved) {
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_TRUE(grants[0].local_pages_only);
    // Vectors are compared in order, so the window names have to come out alphabetically.
    EXPECT_EQ(grants[0].windows, (std::vector<std::string>{"history", "main", "onboarding", "settings", "tooltip"}));
  }
  // Counts by prefix. The "|" closes the family name, so "app" cannot also count a longer name
  // that begins with it.
  auto count = [&](std::string_view family) {
    return std::count_if(resolved.begin(), resolved.end(), [&](const auto& entry) {
      return entry.first.starts_with("plugin:" + std::string(family) + "|");
    });
  };
  EXPECT_EQ(count("app"), 7);
  EXPECT_EQ(count("event"), 4);
  EXPECT_EQ(count("menu"), 22);
  EXPECT_EQ(count("window"), 33);
  EXPECT_EQ(count("updater"), 4);
  EXPECT_EQ(count("process"), 2);
  // The seven counts add up to 72; the other 29 entries belong to families not counted here.
  EXPECT_EQ(count("global-shortcut"), 0);
}

TEST(Permissions, WindowChecksFollowTheGrants) {
  struct Case {
    std::string_view window, command;
    bool allowed;
  };
  // Labels match exactly, so "Settings" and "settings*" are refused where "settings" is allowed.
  // The overlay is refused the plugin commands tried here, yet may call hide_overlay and
  // get_settings, which lack the "plugin:" prefix.
  const Case cases[] = {
      {"tooltip", "plugin:event|listen", true},
      {"overlay", "plugin:event|listen", false},
      {"overlay", "plugin:window|hide", false},
      {"onboarding", "plugin:window|set_size", false},
      {"onboarding", "plugin:window|minimize", true},
      {"onboarding", "plugin:window|close", true},
      {"onboarding", "plugin:window|start_dragging", true},
      {"settings", "plugin:window|hide", true},
      {"settings", "plugin:window|is_focused", true},
      {"settings", "plugin:event|emit", true},
      {"settings", "plugin:updater|download_and_install", true},
      {"settings", "plugin:process|restart", true},
      {"settings", "plugin:resources|close", true},
      {"main", "plugin:updater|check", true},
      {"history", "plugin:window|minimize", true},
      {"settings", "plugin:window|set_position", false},
      {"settings", "plugin:window|set_always_on_top", false},
      {"settings", "plugin:app|app_hide", false},
      {"settings", "plugin:global-shortcut|register", false},
      {"settings", "plugin:shell|open", false},
      {"settings", "plugin:log|log", false},
      {"settings", "plugin:nothing|here", false},
      {"Settings", "plugin:window|hide", false},
      {"settings*", "plugin:window|hide", false},
      {"overlay", "hide_overlay", true},
      {"overlay", "get_settings", true},
  };
  for (const auto& c : cases) {
    const auto result = check_window_permission(c.window, c.command);
    EXPECT_EQ(result.has_value(), c.allowed) << c.window << " " << c.command;
    // The error is read only when there is one, since a wrongly allowed command has already failed
    // above and holds no error.
    if (!c.allowed && !result) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(Permissions, CatalogueHasAllowAndDenyForEveryCommandAndADefaultSetPerFamily) {
  const auto& catalogue = permission_catalogue();
  auto find = [&](std::string_view id) {
    return std::find_if(catalogue.permissions.begin(), catalogue.permissions.end(),
                        [&](const Permission& p) { return p.identifier == id; });
  };
  const auto allow = find("window:allow-set-size");
  ASSERT_NE(allow, catalogue.permissions.end());
  EXPECT_EQ(allow->allow, std::vector<std::string>{"plugin:window|set_size"});
  const auto deny = find("window:deny-set-size");
  ASSERT_NE(deny, catalogue.permissions.end());
  EXPECT_EQ(deny->deny, std::vector<std::string>{"plugin:window|set_size"});
  // An allow and a deny entry for each command make the total even; a single missing half would
  // make it odd.
  EXPECT_EQ(catalogue.permissions.size() % 2, 0u);
  EXPECT_EQ(catalogue.sets.size(), 14u);
}

TEST(Permissions, ADenyWinsOverAnAllow) {
  const auto& catalogue = permission_catalogue();
  // The default set is combined with a deny for is_focused. The deny removes that command from the
  // result altogether, whereas title, from the same family, stays.
  const Capability capability{"test", true, {"w"}, {"window:default", "window:deny-is-focused"}};
  const auto resolved = resolve_permissions(catalogue, std::span<const Capability>(&capability, 1));
  EXPECT_EQ(resolved.size(), 25u);
  EXPECT_FALSE(resolved.contains("plugin:window|is_focused"));
  EXPECT_TRUE(resolved.contains("plugin:window|title"));
}

}  // namespace
}  // namespace corva::app_context
