/*
 * Judges a panel light or dark from theme hints and redraws a template icon to suit it. The tone
 * picks one of two fixed colours for the glyph, and the opposite tone gives the halo. Each output
 * pixel blends the two, weighted by the template's own alpha and by that of its neighbours. Alpha
 * is read from the template and results go to a copy, so a pixel already drawn never affects the
 * next one.
 */
#include "platform/tray_icon_variant.hpp"

#include <algorithm>

#include "util/ascii_case.hpp"

namespace corva::platform {
namespace {

constexpr Rgb kLightGlyph{0xf5, 0xf5, 0xf5};
constexpr Rgb kDarkGlyph{0x1e, 0x1e, 0x1e};
// The halo's strength relative to the neighbouring glyph pixels.
constexpr double kHaloOpacity = 0.55;

bool names_dark(std::string_view name) { return util::ascii_lowercase(name).find("dark") != std::string::npos; }

// The weights add up to 1, so the result lies in 0..1: 0xf5 in each channel gives 245 / 255, about
// 0.96, well above the 0.5 that counts as light text.
double luminance(Rgb c) { return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255.0; }

// The strongest glyph alpha among the eight neighbours of (x, y), 0..1.
double neighbour_alpha(const IconImage& icon, std::uint32_t x, std::uint32_t y) {
  double strongest = 0.0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const auto nx = static_cast<std::int64_t>(x) + dx;
      const auto ny = static_cast<std::int64_t>(y) + dy;
      // The coordinates are signed, so the left neighbour of x = 0 is -1 and is skipped instead of
      // wrapping round. Pixels beyond the edge thus count as transparent.
      if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= icon.width || ny >= icon.height) continue;
      const std::size_t at = (static_cast<std::size_t>(ny) * icon.width + static_cast<std::size_t>(nx)) * 4 + 3;
      strongest = std::max(strongest, icon.rgba[at] / 255.0);
    }
  }
  return strongest;
}

// Adding 0.5 rounds to nearest. Clamping comes first, so the largest value is 255.5, which still
// truncates to 255.
std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); }

}  // namespace

PanelTone panel_tone(const PanelThemeHints& hints) {
  if (hints.prefers_dark || names_dark(hints.theme_name)) return PanelTone::Dark;
  if (hints.text_colour && luminance(*hints.text_colour) > 0.5) return PanelTone::Dark;
  return PanelTone::Light;
}

Rgb glyph_colour(PanelTone tone) { return tone == PanelTone::Dark ? kLightGlyph : kDarkGlyph; }

IconImage tray_icon_variant(const IconImage& template_icon, PanelTone tone) {
  // The pixel loops index by width and height alone, so this check keeps them inside the buffer.
  // The product is formed in size_t to avoid 32-bit overflow.
  if (template_icon.rgba.size() != std::size_t{template_icon.width} * template_icon.height * 4) return template_icon;
  const Rgb glyph = glyph_colour(tone);
  const Rgb halo = glyph_colour(tone == PanelTone::Dark ? PanelTone::Light : PanelTone::Dark);
  IconImage out = template_icon;
  for (std::uint32_t y = 0; y < template_icon.height; ++y) {
    for (std::uint32_t x = 0; x < template_icon.width; ++x) {
      const std::size_t at = (std::size_t{y} * template_icon.width + x) * 4;
      const double a = template_icon.rgba[at + 3] / 255.0;
      // The halo fills only what the glyph leaves uncovered. A clear pixel beside an opaque one
      // gets a = 0 and h = 0.55, so its stored alpha is 140; an opaque pixel gets h = 0 and stays
      // pure glyph.
      const double h = neighbour_alpha(template_icon, x, y) * kHaloOpacity * (1.0 - a);
      const double alpha = a + h;
      std::uint8_t* pixel = out.rgba.data() + at;
      if (alpha <= 0.0) {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
        continue;
      }
      // Dividing by the combined alpha gives straight, not premultiplied, colour. The zero case
      // has already been skipped above.
      pixel[0] = channel((glyph.r * a + halo.r * h) / alpha);
      pixel[1] = channel((glyph.g * a + halo.g * h) / alpha);
      pixel[2] = channel((glyph.b * a + halo.b * h) / alpha);
      pixel[3] = channel(alpha * 255.0);
    }
  }
  return out;
}

}  // namespace corva::platform
