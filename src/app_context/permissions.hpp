#pragma once
// Permissions of the shell's own page commands ("plugin:<family>|<command>"): the catalogue of every
// family's commands with its default set and an allow and a deny permission per command, the one
// permission set of the application, and the table it resolves to.

#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corva::app_context {

struct Permission {
  std::string identifier;  // "window:allow-hide", "window:deny-hide"
  std::string description;
  std::vector<std::string> allow;  // full command names
  std::vector<std::string> deny;
};

struct PermissionSetEntry {
  std::string identifier;  // "window:default"
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionCatalogue {
  std::vector<Permission> permissions;
  std::vector<PermissionSetEntry> sets;
};

// The application's permission set: which windows get which permissions.
struct Capability {
  std::string identifier;
  bool local_pages_only = true;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct Grant {
  bool local_pages_only = true;
  std::vector<std::string> windows;  // plain labels
};

// Command's full name to its grants.
using ResolvedPermissions = std::map<std::string, std::vector<Grant>, std::less<>>;

const PermissionCatalogue& permission_catalogue();
const Capability& app_capability();
const ResolvedPermissions& resolved_permissions();

ResolvedPermissions resolve_permissions(const PermissionCatalogue& catalogue, std::span<const Capability> capabilities);

// The application's own commands (names without the "plugin:" prefix) are open to every window.
// A shell command runs only when a grant names the calling window; otherwise the error is
// "Command <name> not allowed by ACL". Callers answer only messages of local pages.
[[nodiscard]] std::expected<void, std::string> check_window_permission(std::string_view window_label,
                                                                       std::string_view shell_command);

}  // namespace corva::app_context
