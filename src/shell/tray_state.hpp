#pragma once
// What the tray shows: "!" while permissions are missing, "U" while an update is offered,
// nothing otherwise, with the same in words as the tooltip.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corva::shell {

struct AppTrayState {
  struct PermissionsRequired {
    std::vector<std::string> missing;
  };
  struct UpdateAvailable {
    std::string version;
  };
  struct Normal {};
  std::variant<PermissionsRequired, UpdateAvailable, Normal> value;

  std::string title() const;
  std::string tooltip() const;
};

// Missing permissions win over an update offer.
AppTrayState derive_tray_state(const std::vector<std::string>& missing, const std::optional<std::string>& version);

}  // namespace corva::shell
