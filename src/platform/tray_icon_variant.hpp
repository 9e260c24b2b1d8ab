#pragma once
// The tray's template image (its alpha is the glyph) in a form that every panel shows: a light
// glyph for dark panels and a dark one for light panels, each ringed by a thin halo of the other
// tone so that it stays visible where the panel's tone was guessed wrong.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/webview_shell.hpp"

namespace corva::platform {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class PanelTone { Light, Dark };

// What the desktop's theme says about its panels.
struct PanelThemeHints {
  bool prefers_dark = false;       // the settings' dark-theme preference
  std::string theme_name;          // e.g. "Adwaita-dark"
  std::optional<Rgb> text_colour;  // the theme's text colour
};

// Dark when the theme prefers dark, is named dark, or writes light text; light otherwise.
PanelTone panel_tone(const PanelThemeHints& hints);

// The glyph colour that stands out on a panel of that tone.
Rgb glyph_colour(PanelTone tone);

// The template drawn in the glyph colour for `tone` over its halo. A malformed image is
// returned unchanged.
IconImage tray_icon_variant(const IconImage& template_icon, PanelTone tone);

}  // namespace corva::platform
