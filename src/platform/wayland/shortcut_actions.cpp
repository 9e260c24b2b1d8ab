/*
 * Turns a shortcut's modifier bits and keysym into the text other programs read: the portal's
 * trigger, sway configuration lines, or a key combination beside the command it should run. Each
 * form goes through joined_keys, which fixes the order of the modifiers and takes their spelling
 * from the caller, so the forms differ only in their names and line layout. The command half joins
 * the program with the option from action_option, the same table that later parses it. Nothing is
 * stored between calls.
 */
#include "platform/wayland/shortcut_actions.hpp"

#include <X11/Xlib.h>

#include <array>
#include <utility>

#include <fmt/format.h>

namespace corva::platform::wayland {
namespace {

// XKeysymToString needs no display connection. It returns null for a keysym without a name, and
// the number then stands in: 0x20 gives "space", a nameless one its lower-case hex.
std::string key_name(std::uint32_t keysym) {
  if (const char* name = XKeysymToString(keysym)) return name;
  return fmt::format("0x{:x}", keysym);
}

struct ModifierNames {
  std::string_view control, alt, shift, super;
};

std::string joined_keys(const Shortcut& shortcut, const ModifierNames& names) {
  std::string out;
  // The output follows this order, whatever order the user typed: kShift and kControl with keysym
  // 0x20 become "CTRL+SHIFT+space" for the portal.
  const std::array<std::pair<std::uint32_t, std::string_view>, 4> order{{{Shortcut::kControl, names.control},
                                                                         {Shortcut::kAlt, names.alt},
                                                                         {Shortcut::kShift, names.shift},
                                                                         {Shortcut::kSuper, names.super}}};
  for (const auto& [modifier, name] : order)
    if (shortcut.modifiers & modifier) out += std::string(name) + "+";
  return out + key_name(shortcut.keysym);
}

std::string command(std::string_view program, ShortcutAction action) {
  return fmt::format("{} {}", program, action_option(action));
}

}  // namespace

std::string freedesktop_trigger(const Shortcut& shortcut) {
  return joined_keys(shortcut, {"CTRL", "ALT", "SHIFT", "LOGO"});
}

// Walks a colon-separated list, and the first known name wins; the match is case-sensitive.
// "ubuntu:GNOME" yields "ubuntu" (0 to 6), then "GNOME" from 7, hence Gnome. An empty list is one
// empty name and ends as Other.
DesktopFamily desktop_family(std::string_view current_desktop) {
  for (std::size_t start = 0; start <= current_desktop.size();) {
    auto end = current_desktop.find(':', start);
    if (end == std::string_view::npos) end = current_desktop.size();
    const std::string_view name = current_desktop.substr(start, end - start);
    if (name == "sway") return DesktopFamily::Sway;
    if (name == "GNOME") return DesktopFamily::Gnome;
    start = end + 1;
  }
  return DesktopFamily::Other;
}

std::vector<std::string> command_binding_lines(DesktopFamily family, const Shortcut& primary, const Shortcut& cancel,
                                               std::string_view program) {
  switch (family) {
    case DesktopFamily::Sway: {
      // Sway takes the X modifier names, where Mod1 is usually Alt and Mod4 the Super key.
      const ModifierNames sway{"Ctrl", "Mod1", "Shift", "Mod4"};
      return {
          fmt::format("bindsym {} exec {}", joined_keys(primary, sway), command(program, ShortcutAction::Press)),
          fmt::format("bindsym --release {} exec {}", joined_keys(primary, sway),
                      command(program, ShortcutAction::Release)),
          fmt::format("bindsym {} exec {}", joined_keys(cancel, sway), command(program, ShortcutAction::Cancel)),
      };
    }
    case DesktopFamily::Gnome: {
      const ModifierNames gnome{"Ctrl", "Alt", "Shift", "Super"};
      return {
          fmt::format("{}: {}", joined_keys(primary, gnome), command(program, ShortcutAction::Toggle)),
          fmt::format("{}: {}", joined_keys(cancel, gnome), command(program, ShortcutAction::Cancel)),
      };
    }
    case DesktopFamily::Other: break;
  }
  const ModifierNames plain{"Ctrl", "Alt", "Shift", "Super"};
  return {
      fmt::format("{} (press): {}", joined_keys(primary, plain), command(program, ShortcutAction::Press)),
      fmt::format("{} (release): {}", joined_keys(primary, plain), command(program, ShortcutAction::Release)),
      fmt::format("{}: {}", joined_keys(cancel, plain), command(program, ShortcutAction::Cancel)),
  };
}

}  // namespace corva::platform::wayland
