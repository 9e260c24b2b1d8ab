#pragma once
// The JSON form of AppSettings: one writer and two readers (from text, from a parsed value).

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/settings.hpp"

namespace corva::core {

inline constexpr std::string_view SETTINGS_LOG_TARGET = "corva::settings";
inline constexpr std::size_t SETTINGS_KEY_COUNT = 33;

// The record's keys in declaration order: the order of writing and of the array form.
const std::array<std::string_view, SETTINGS_KEY_COUNT>& settings_keys();

// --- Writer -----------------------------------------------------------------------------

// The record as a JSON object holding all keys in declaration order.
nlohmann::ordered_json to_json(const AppSettings& settings);
// Compact text (no white space between tokens): command replies and event payloads.
std::string to_json_text(const AppSettings& settings);
// The file layout: two-space indent, one member or element per line, no final line feed.
std::string to_pretty_json_text(const AppSettings& settings);

// --- Readers ----------------------------------------------------------------------------

// A failed read: the reader's message and, for text input, the 1-based line and column
// (0 and 0 when reading a parsed value).
struct SettingsReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "message at line L column C" (the message alone without a position).
  std::string display() const;
  // Error("message", line: L, column: C)
  std::string debug() const;

  bool operator==(const SettingsReadError&) const = default;
};

using SettingsReadResult = std::expected<AppSettings, SettingsReadError>;

// Absent keys take the defaults of `portable_mode`; the overloads without it ask the process.
[[nodiscard]] SettingsReadResult from_json_text(std::string_view text, bool portable_mode);
[[nodiscard]] SettingsReadResult from_json_text(std::string_view text);
[[nodiscard]] SettingsReadResult from_json_value(const nlohmann::ordered_json& value, bool portable_mode);
[[nodiscard]] SettingsReadResult from_json_value(const nlohmann::ordered_json& value);
[[nodiscard]] SettingsReadResult from_json_value(const nlohmann::json& value, bool portable_mode);
[[nodiscard]] SettingsReadResult from_json_value(const nlohmann::json& value);

}  // namespace corva::core
