#pragma once
// The process-wide notice that the settings were reset: told once for each unreadable settings
// file a load kept beside it, with the kept copy's path. The application posts it as a desktop
// notification; without a notice set, nothing is told.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corva::core::settings_reset_notice {

inline constexpr std::string_view TITLE = "Settings reset";

using Notice = std::function<void(const std::filesystem::path& kept_copy)>;

// Stores the notice when none is stored yet; a later one is discarded.
void set_notice(Notice notice);
void announce(const std::filesystem::path& kept_copy);

// The notification's text, naming the kept file.
std::string message(const std::filesystem::path& kept_copy);

// Tests only: empties the slot.
void reset_for_tests();

}  // namespace corva::core::settings_reset_notice
