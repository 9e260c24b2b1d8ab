// The hotkey text parser, shared by every form of the global-shortcut service. Keys are X
// keysyms; Xlib's keysym table needs no display connection.

#include "platform/global_shortcut.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace corva::platform {
namespace {

// Changes only A to Z, whatever the locale; the bytes of multi-byte characters pass through
// unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into `text` and must not outlive it.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  // Text made of blanks alone has to leave here, since substr from npos would throw
  // std::out_of_range.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<std::uint32_t> modifier_for(std::string_view name) {
  // "leftctrl" is cut to "ctrl". A bare "left" or "right" is not longer than the prefix, so it
  // stays whole and is later read as an arrow key.
  for (std::string_view side : {"left", "right"})
    if (name.size() > side.size() && name.starts_with(side)) name.remove_prefix(side.size());
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 9> names{{
      {"ctrl", Shortcut::kControl},
      {"control", Shortcut::kControl},
      {"alt", Shortcut::kAlt},
      {"option", Shortcut::kAlt},
      {"shift", Shortcut::kShift},
      {"super", Shortcut::kSuper},
      {"cmd", Shortcut::kSuper},
      {"command", Shortcut::kSuper},
      {"win", Shortcut::kSuper},
  }};
  for (const auto& [known, modifier] : names)
    if (name == known) return modifier;
  return std::nullopt;
}

// Expects a lower-case name, as the table holds no other. Several spellings share a keysym;
// "prior" and "next" are the X names of the page keys, which keysym_text needs here to read its
// own text back.
std::optional<std::uint32_t> named_keysym(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 37> names{{
      {"space", XK_space},
      {"escape", XK_Escape},
      {"esc", XK_Escape},
      {"return", XK_Return},
      {"enter", XK_Return},
      {"tab", XK_Tab},
      {"backspace", XK_BackSpace},
      {"delete", XK_Delete},
      {"insert", XK_Insert},
      {"home", XK_Home},
      {"end", XK_End},
      {"pageup", XK_Prior},
      {"page_up", XK_Prior},
      {"prior", XK_Prior},
      {"pagedown", XK_Next},
      {"page_down", XK_Next},
      {"next", XK_Next},
      {"up", XK_Up},
      {"down", XK_Down},
      {"left", XK_Left},
      {"right", XK_Right},
      {"print", XK_Print},
      {"pause", XK_Pause},
      {"menu", XK_Menu},
      {"bracketleft", XK_bracketleft},
      {"bracketright", XK_bracketright},
      {"minus", XK_minus},
      {"equal", XK_equal},
      {"plus", XK_plus},
      {"comma", XK_comma},
      {"period", XK_period},
      {"slash", XK_slash},
      {"backslash", XK_backslash},
      {"semicolon", XK_semicolon},
      {"apostrophe", XK_apostrophe},
      {"grave", XK_grave},
      {"quoteleft", XK_grave},
  }};
  for (const auto& [known, keysym] : names)
    if (name == known) return keysym;
  return std::nullopt;
}

// Takes f1 to f35 without a leading zero. "f12" gives 12 and thus XK_F1 + 11, which works because
// the X function keysyms are consecutive; "f05" and "f36" are refused, and a lone "f" is left to
// character_keysym.
std::optional<std::uint32_t> function_keysym(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  unsigned number = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number < 1 || number > 35 || name[1] == '0') return std::nullopt;
  return static_cast<std::uint32_t>(XK_F1 + number - 1);
}

// Latin-1 keysyms equal the character codes of printable ASCII.
std::optional<std::uint32_t> character_keysym(std::string_view name) {
  if (name.size() != 1 || name[0] <= ' ' || name[0] > '~') return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0]));
}

// The readers do not compete: the named table has no one-character entry and no entry of the form
// f plus digits, so their order decides nothing.
std::optional<std::uint32_t> main_keysym(std::string_view name) {
  if (auto keysym = character_keysym(name)) return keysym;
  if (auto keysym = named_keysym(name)) return keysym;
  return function_keysym(name);
}

// The X name when the parser reads it back ("space", "bracketleft", "k"), else a printable
// character itself ("$", whose X name "dollar" is not a key name here).
std::string keysym_text(std::uint32_t keysym) {
  if (const char* name = XKeysymToString(keysym)) {
    std::string text = lower_ascii(name);
    if (main_keysym(text) == keysym) return text;
  }
  // The cast keeps only the low byte, so the comparison with the full keysym is what rejects false
  // matches. Break is 0xff6b and shrinks to "k", 0x6b; these differ, so the text becomes "0xff6b",
  // which parse_shortcut does not read.
  if (character_keysym(std::string(1, static_cast<char>(keysym))) == keysym)
    return std::string(1, static_cast<char>(keysym));
  return fmt::format("0x{:x}", keysym);
}

}  // namespace

std::string_view shortcut_state_name(ShortcutState state) {
  switch (state) {
    case ShortcutState::Pressed: return "Pressed";
    case ShortcutState::Released: return "Released";
    case ShortcutState::Toggled: return "Toggled";
  }
  // Reached only by a value outside the enumerators.
  return "Pressed";
}

namespace {
// Used both to build the message and to recognise it, so a new wording keeps the two in step.
constexpr std::string_view kTakenSuffix = " is taken by another program";
}  // namespace

std::string shortcut_taken_error(const Shortcut& shortcut) {
  return "the key combination " + shortcut.text() + std::string(kTakenSuffix);
}

bool is_shortcut_taken(std::string_view error) { return error.find(kTakenSuffix) != std::string_view::npos; }

std::string Shortcut::text() const {
  std::string out;
  // The table sets the order of the names, independent of the bit values: modifiers 6 (kControl 2,
  // kAlt 4) with keysym 0x6b gives "ctrl+alt+k".
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 4> order{
      {{kControl, "ctrl+"}, {kAlt, "alt+"}, {kShift, "shift+"}, {kSuper, "super+"}}};
  for (const auto& [modifier, name] : order)
    if (modifiers & modifier) out += name;
  return out + keysym_text(keysym);
}

// "Ctrl + Alt+K" splits into "ctrl", "alt" and "k", giving modifiers 2 | 4 = 6 and keysym 0x6b. A
// main key without modifiers is accepted, and success implies that a main key was read.
std::expected<Shortcut, std::string> parse_shortcut(std::string_view text) {
  if (trim_blanks(text).empty()) return std::unexpected(std::string("empty hotkey"));
  std::vector<std::string> tokens;
  for (std::size_t start = 0;;) {
    const auto plus = text.find('+', start);
    // On the last token `plus` is npos and the length is huge; substr cuts it to the end of the
    // text.
    tokens.push_back(lower_ascii(trim_blanks(text.substr(start, plus - start))));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Shortcut shortcut;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const bool last = i + 1 == tokens.size();
    // Since '+' always separates, "ctrl++" ends in empty tokens and fails here; the plus key is
    // written "ctrl+plus".
    if (token.empty()) return std::unexpected(fmt::format("empty key name in \"{}\"", text));
    if (auto modifier = modifier_for(token)) {
      if (last) return std::unexpected(fmt::format("\"{}\" has no main key after its modifiers", text));
      // A repeated modifier, such as "ctrl+control+k", sets the same bit again and is no error.
      shortcut.modifiers |= *modifier;
      continue;
    }
    auto keysym = main_keysym(token);
    if (!keysym) return std::unexpected(fmt::format("unknown key name \"{}\"", token));
    // Tested after the lookup, so a misspelt modifier is reported as an unknown name and not as a
    // misplaced main key.
    if (!last) return std::unexpected(fmt::format("the main key \"{}\" must come last", token));
    shortcut.keysym = *keysym;
  }
  return shortcut;
}

}  // namespace corva::platform
