/*
 * Renders strings, paths, optionals, floats and lists as the text Rust's formatting would give.
 * The string forms share one loop that decodes UTF-8 step by step and escapes each code point,
 * while the float forms share one template that chooses between decimal and exponent notation. The
 * list functions join items that are already formatted, so an item must be quoted and escaped
 * before it is joined.
 */
#include "util/rust_forms.hpp"

#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "util/float_digits.hpp"
#include "util/unicode.hpp"
#include "util/utf8_decode.hpp"

namespace corva::util {
namespace {

// Rust's printable table: not printable are the categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs
// (the space itself excepted).
bool is_printable(char32_t c) {
  if (c == U' ') return true;
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK | U_GC_ZL_MASK |
                  U_GC_ZP_MASK | U_GC_ZS_MASK)) == 0;
}

void append_escaped(std::string& out, char32_t c) {
  switch (c) {
    case U'\0': out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\\': out += "\\\\"; return;
    case U'"': out += "\\\""; return;
    default: break;
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    return;
  }
  append_utf8(out, c);
}

// Writes the debug form of `bytes`; invalid bytes are written as \xNN when `hex_invalid`,
// else as the replacement character.
std::string debug_bytes(std::string_view bytes, bool hex_invalid) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto step = utf8_detail::decode(bytes, pos);
    // An invalid step carries U+FFFD, which is printable, so without `hex_invalid` it passes
    // through the escaping unchanged.
    if (step.valid || !hex_invalid) {
      append_escaped(out, step.code_point);
    } else {
      for (std::size_t i = 0; i < step.length; ++i)
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos + i]));
    }
    pos += step.length;
  }
  out += '"';
  return out;
}

template <class F>
std::string float_text(F value, bool debug) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const auto digits = float_detail::shortest(value);
  if (!debug) return float_detail::decimal(digits, 0);
  const F magnitude = std::fabs(value);
  // Zero is tested apart because it lies below the lower bound yet stays decimal. The bounds are
  // converted to F so that 1e-4f equals its bound; widened to double, that float is slightly below
  // 1e-4 and would take the exponent form.
  if (magnitude == 0 || (magnitude >= F(1e-4) && magnitude < F(1e16))) return float_detail::decimal(digits, 1);
  return float_detail::exponential(digits);
}

}  // namespace

std::string debug_str(std::string_view text) { return debug_bytes(text, false); }

std::string debug_path(const std::filesystem::path& path) { return debug_bytes(path.native(), true); }

std::string debug_option(const std::optional<std::string>& value) {
  return value ? "Some(" + debug_str(*value) + ")" : "None";
}

std::string display_f32(float value) { return float_text(value, false); }
std::string display_f64(double value) { return float_text(value, false); }
std::string debug_f32(float value) { return float_text(value, true); }
std::string debug_f64(double value) { return float_text(value, true); }

std::string debug_list(const std::vector<std::string>& item_debug_forms) {
  return fmt::format("[{}]", fmt::join(item_debug_forms, ", "));
}

std::string debug_str_list(const std::vector<std::string>& items) {
  return debug_list_of(items, [](const std::string& s) { return debug_str(s); });
}

}  // namespace corva::util
