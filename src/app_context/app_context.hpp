#pragma once
// The application context: one constant record, generated at build time, that the shell reads
// before it builds the application (identity, configured window, security policy, updater
// configuration, icons, permissions and the embedded pages).

#include <span>
#include <string_view>

#include "app_context/embedded.hpp"
#include "app_context/permissions.hpp"

namespace corva::app_context {

struct SemanticVersion {
  int major;
  int minor;
  int patch;
};

struct PackageInfo {
  std::string_view product_name;
  std::string_view version;
  SemanticVersion semantic_version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
  std::string_view authors;
};

struct LogicalSize {
  double width;
  double height;
};

// A window the configuration declares; attributes not listed keep the shell's defaults.
struct WindowConfig {
  std::string_view label;
  std::string_view page;  // an embedded page
  std::string_view title;
  LogicalSize inner_size;
  bool center;
  bool create_at_start;
  bool visible;
  bool resizable;
  bool transparent;
  bool decorations;
  bool always_on_top;
  bool skip_taskbar;
  bool shadow;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool focus;
};

struct PageHashList {
  std::string_view page;  // "index.html"
  std::span<const std::string_view> script;
  std::span<const std::string_view> style;
};

struct SecurityConfig {
  std::string_view content_security_policy;
  std::span<const std::string_view> script_hashes;  // added to every page
  std::span<const PageHashList> page_hashes;
};

struct UpdaterConfig {
  bool active;
  // Each with "{{target}}", "{{arch}}" and "{{current_version}}" filled in before a request.
  std::span<const std::string_view> endpoints;
  std::string_view public_key;  // base64 of a minisign public-key file
};

struct RgbaImage {
  int width;
  int height;
  std::span<const unsigned char> rgba;
};

struct AppContext {
  PackageInfo package;
  std::span<const WindowConfig> windows;
  SecurityConfig security;
  UpdaterConfig updater;
  std::span<const EmbeddedFile> icons;
  RgbaImage default_window_icon;
  std::span<const EmbeddedAsset> assets;
  const PermissionCatalogue* permission_catalogue;
  const Capability* capability;
  const ResolvedPermissions* resolved_permissions;
};

const AppContext& app_context();

// The page bridge's initialisation script, run at document start in every web view.
std::string_view page_init_script();

}  // namespace corva::app_context
