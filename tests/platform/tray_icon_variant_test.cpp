/*
 * Checks how the tray icon is fitted to the panel: theme hints give a dark or light tone, and a
 * template image is then recoloured for that tone. Images hold four bytes a pixel, red, green,
 * blue and alpha, row by row, so pixel n starts at byte n * 4.
 */
#include "platform/tray_icon_variant.hpp"

#include <gtest/gtest.h>

namespace corva::platform {
namespace {

TEST(TrayIconVariant, PanelToneFromTheTheme) {
  struct Case {
    const char* name;
    PanelThemeHints hints;
    PanelTone tone;
  };
  // One sign of darkness is enough: the preference, a theme name with `dark` in any case, or light
  // text, which implies a dark background. With no hints the panel counts as light.
  for (const Case& c : std::vector<Case>{
           {"light theme, dark text", {false, "Adwaita", Rgb{0x2e, 0x34, 0x36}}, PanelTone::Light},
           {"dark preference", {true, "Adwaita", Rgb{0x2e, 0x34, 0x36}}, PanelTone::Dark},
           {"theme named dark", {false, "Yaru-DARK", std::nullopt}, PanelTone::Dark},
           {"light text", {false, "Custom", Rgb{0xee, 0xee, 0xec}}, PanelTone::Dark},
           {"nothing known", {false, "", std::nullopt}, PanelTone::Light},
       }) {
    EXPECT_EQ(panel_tone(c.hints), c.tone) << c.name;
  }
}

// A 3 x 3 template with one opaque black glyph pixel in the middle.
IconImage dot() {
  IconImage icon{3, 3, std::vector<std::uint8_t>(3 * 3 * 4, 0)};
  // Row 1, column 1 is pixel 1 * 3 + 1 = 4, and its alpha is byte 4 * 4 + 3 = 19.
  icon.rgba[4 * 4 + 3] = 255;
  return icon;
}

TEST(TrayIconVariant, GlyphInThePanelsContrastWithAHaloOfTheOtherTone) {
  for (const PanelTone tone : {PanelTone::Dark, PanelTone::Light}) {
    const IconImage out = tray_icon_variant(dot(), tone);
    const Rgb glyph = glyph_colour(tone);
    const Rgb halo = glyph_colour(tone == PanelTone::Dark ? PanelTone::Light : PanelTone::Dark);
    const std::uint8_t* centre = &out.rgba[4 * 4];
    EXPECT_EQ(Rgb(centre[0], centre[1], centre[2]), glyph);
    EXPECT_EQ(centre[3], 255);
    // Corners 0 and 8 and sides 1 and 3: the halo reaches diagonally too, and stays partly
    // transparent.
    for (std::size_t pixel : {0u, 1u, 3u, 8u}) {
      const std::uint8_t* around = &out.rgba[pixel * 4];
      EXPECT_EQ(Rgb(around[0], around[1], around[2]), halo) << pixel;
      EXPECT_GT(around[3], 100);
      EXPECT_LT(around[3], 255);
    }
  }
  // A light glyph for dark panels, a dark one for light panels.
  EXPECT_GT(glyph_colour(PanelTone::Dark).r, 200);
  EXPECT_LT(glyph_colour(PanelTone::Light).r, 60);
}

TEST(TrayIconVariant, EmptyAndMalformedImages) {
  // Without an opaque pixel there is nothing to put a halo around, so the image stays as it was.
  const IconImage clear{2, 2, std::vector<std::uint8_t>(16, 0)};
  EXPECT_EQ(tray_icon_variant(clear, PanelTone::Dark).rgba, clear.rgba);
  // A 4 x 4 image needs 64 bytes and this one has 3; it comes back unchanged.
  const IconImage malformed{4, 4, std::vector<std::uint8_t>(3, 9)};
  EXPECT_EQ(tray_icon_variant(malformed, PanelTone::Dark).rgba, malformed.rgba);
}

}  // namespace
}  // namespace corva::platform
