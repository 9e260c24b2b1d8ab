#pragma once
// What the tray shows: "!" while permissions are missing or the hotkey could not be registered,
// "U" while an update is offered, nothing otherwise, with the same in words as the tooltip.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corva::shell {

struct AppTrayState {
  struct PermissionsRequired {
    std::vector<std::string> missing;
    bool operator==(const PermissionsRequired&) const = default;
  };
  struct UpdateAvailable {
    std::string version;
    bool operator==(const UpdateAvailable&) const = default;
  };
  struct HotkeyUnavailable {
    std::string text;
    bool operator==(const HotkeyUnavailable&) const = default;
  };
  struct Normal {
    bool operator==(const Normal&) const = default;
  };
  std::variant<PermissionsRequired, HotkeyUnavailable, UpdateAvailable, Normal> value;

  bool operator==(const AppTrayState&) const = default;

  std::string title() const;
  std::string tooltip() const;
};

// Missing permissions win over a hotkey problem (its words), which wins over an update offer.
AppTrayState derive_tray_state(const std::vector<std::string>& missing, const std::optional<std::string>& version,
                               const std::optional<std::string>& hotkey_problem = std::nullopt);

}  // namespace corva::shell
