/*
 * Decides which window may run which plug-in command of the shell. A fixed list of command
 * families is expanded into a catalogue of allow and deny permissions plus a default set per
 * family; the application's capability then names the identifiers it grants, and resolving one
 * against the other gives a map from full command name to the windows that may call it.
 * check_window_permission only reads that map. Catalogue, capability and map are each built on
 * first use, pull in what they depend on, and stay constant afterwards.
 */
#include "app_context/permissions.hpp"

#include <algorithm>
#include <set>

namespace corva::app_context {
namespace {

// `defaults` has to be a subset of `commands`: build_catalogue creates permissions for `commands`
// only, so a default missing there would name a permission that does not exist and grant nothing.
// The views point at string literals and stay valid for the whole run.
struct Family {
  std::string_view name;
  std::vector<std::string_view> commands;
  std::vector<std::string_view> defaults;
};

// Serves both as the start of the window family's command list and as its default set, so a
// command added here is granted at once to the windows the capability lists. The vector is filled
// during start-up, before main, so the permission tables that copy it must not be requested from
// another file's static initialiser.
const std::vector<std::string_view> kWindowQueries = {"available_monitors",
                                                      "current_monitor",
                                                      "cursor_position",
                                                      "get_all_windows",
                                                      "inner_position",
                                                      "inner_size",
                                                      "internal_toggle_maximize",
                                                      "is_always_on_top",
                                                      "is_closable",
                                                      "is_decorated",
                                                      "is_enabled",
                                                      "is_focused",
                                                      "is_fullscreen",
                                                      "is_maximizable",
                                                      "is_maximized",
                                                      "is_minimizable",
                                                      "is_minimized",
                                                      "is_resizable",
                                                      "is_visible",
                                                      "monitor_from_point",
                                                      "outer_position",
                                                      "outer_size",
                                                      "primary_monitor",
                                                      "scale_factor",
                                                      "theme",
                                                      "title"};

// Starts from a copy of the default set, which keeps the defaults a subset of the full list. The
// first seven additions are the ones build_capability grants by name; the others are in the
// catalogue but not granted to a window.
std::vector<std::string_view> window_commands() {
  std::vector<std::string_view> commands = kWindowQueries;
  for (std::string_view command : {"close",
                                   "hide",
                                   "minimize",
                                   "set_focus",
                                   "show",
                                   "start_dragging",
                                   "toggle_maximize",
                                   "create",
                                   "destroy",
                                   "center",
                                   "maximize",
                                   "unmaximize",
                                   "unminimize",
                                   "set_size",
                                   "set_min_size",
                                   "set_max_size",
                                   "set_position",
                                   "set_resizable",
                                   "set_maximizable",
                                   "set_minimizable",
                                   "set_closable",
                                   "set_title",
                                   "set_decorations",
                                   "set_shadow",
                                   "set_always_on_top",
                                   "set_always_on_bottom",
                                   "set_skip_taskbar",
                                   "set_fullscreen",
                                   "set_focusable",
                                   "set_ignore_cursor_events",
                                   "set_icon",
                                   "set_cursor_icon",
                                   "set_cursor_position",
                                   "set_cursor_visible",
                                   "set_cursor_grab",
                                   "set_content_protected",
                                   "set_visible_on_all_workspaces",
                                   "request_user_attention",
                                   "start_resize_dragging",
                                   "set_theme",
                                   "set_enabled"}) {
    commands.push_back(command);
  }
  return commands;
}

// Built-in families first, then the plug-ins.
const std::vector<Family>& families() {
  static const std::vector<Family> all = [] {
    // Kept apart from the full app list because four further app commands exist that the default
    // set leaves out.
    const std::vector<std::string_view> app_defaults = {
        "version", "name", "vexa_version", "identifier", "bundle_type", "register_listener", "remove_listener"};
    const std::vector<std::string_view> menu = {"append",
                                                "create_default",
                                                "get",
                                                "insert",
                                                "is_checked",
                                                "is_enabled",
                                                "items",
                                                "new",
                                                "popup",
                                                "prepend",
                                                "remove",
                                                "remove_at",
                                                "set_accelerator",
                                                "set_as_app_menu",
                                                "set_as_help_menu_for_nsapp",
                                                "set_as_window_menu",
                                                "set_as_windows_menu_for_nsapp",
                                                "set_checked",
                                                "set_enabled",
                                                "set_icon",
                                                "set_text",
                                                "text"};
    const std::vector<std::string_view> path = {"basename", "dirname",   "extname", "is_absolute",
                                                "join",     "normalize", "resolve", "resolve_directory"};
    const std::vector<std::string_view> tray = {"get_by_id",
                                                "new",
                                                "remove_by_id",
                                                "set_icon",
                                                "set_icon_as_template",
                                                "set_menu",
                                                "set_show_menu_on_left_click",
                                                "set_temp_dir_path",
                                                "set_title",
                                                "set_tooltip",
                                                "set_visible"};
    // These four form the webview default set; the commands that create, close, move or resize a
    // webview are added to the full list only.
    const std::vector<std::string_view> webview_defaults = {"get_all_webviews", "webview_position", "webview_size",
                                                            "internal_toggle_devtools"};
    const std::vector<std::string_view> event = {"listen", "unlisten", "emit", "emit_to"};
    const std::vector<std::string_view> image = {"new", "from_bytes", "from_path", "rgba", "size"};
    const std::vector<std::string_view> updater = {"check", "download", "install", "download_and_install"};
    const std::vector<std::string_view> process = {"exit", "restart"};

    // Takes the base list by value and returns the extended copy, so app_defaults and
    // webview_defaults stay unchanged and can be used again as the default lists.
    auto with = [](std::vector<std::string_view> base, std::initializer_list<std::string_view> more) {
      base.insert(base.end(), more.begin(), more.end());
      return base;
    };
    // An entry holds the family name, its full command list and its defaults. Where the same list
    // appears twice, the default set grants the whole family. For global-shortcut, log and shell
    // the defaults are empty, so "shell:default" is a valid identifier that grants nothing.
    return std::vector<Family>{
        {"app", with(app_defaults, {"app_show", "app_hide", "default_window_icon", "set_app_theme"}), app_defaults},
        {"event", event, event},
        {"image", image, image},
        {"menu", menu, menu},
        {"path", path, path},
        {"resources", {"close"}, {"close"}},
        {"tray", tray, tray},
        {"webview",
         with(webview_defaults,
              {"create_webview", "create_webview_window", "webview_close", "set_webview_size", "set_webview_position",
               "set_webview_focus", "set_webview_zoom", "reparent", "clear_all_browsing_data"}),
         webview_defaults},
        {"window", window_commands(), kWindowQueries},
        {"updater", updater, updater},
        {"process", process, process},
        {"global-shortcut", {"register", "register_all", "unregister", "unregister_all", "is_registered"}, {}},
        {"log", {"log"}, {}},
        {"shell", {"open", "execute", "spawn", "kill", "stdin_write"}, {}},
    };
  }();
  return all;
}

// Gives the key under which a command is resolved and later looked up: "window" and "set_focus"
// make "plugin:window|set_focus". The command keeps its underscores here, unlike in permission
// identifiers.
std::string full_name(std::string_view family, std::string_view command) {
  return "plugin:" + std::string(family) + "|" + std::string(command);
}

// Permission identifiers are written with hyphens, so "set_focus" appears in
// "window:allow-set-focus".
std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Creates an allow and a deny permission for each command. For "close" in the window family,
// "window:allow-close" carries "plugin:window|close" in its allow list and "window:deny-close"
// carries the same name in its deny list.
PermissionCatalogue build_catalogue() {
  PermissionCatalogue catalogue;
  for (const auto& family : families()) {
    const std::string prefix = std::string(family.name) + ":";
    for (std::string_view command : family.commands) {
      // The family is part of the name because commands repeat across families: "close" exists in
      // both resources and window, "set_icon" in menu, tray and window.
      const std::string name = full_name(family.name, command);
      catalogue.permissions.push_back(
          {prefix + "allow-" + kebab(command), "Allows the " + std::string(command) + " command.", {name}, {}});
      catalogue.permissions.push_back(
          {prefix + "deny-" + kebab(command), "Denies the " + std::string(command) + " command.", {}, {name}});
    }
    PermissionSetEntry defaults{prefix + "default", "Default permissions of " + std::string(family.name) + ".", {}};
    // A set lists permission identifiers, not command names, so expand needs a second step to
    // reach the commands.
    for (std::string_view command : family.defaults) defaults.permissions.push_back(prefix + "allow-" + kebab(command));
    catalogue.sets.push_back(std::move(defaults));
  }
  return catalogue;
}

// What is not named here is not granted: global-shortcut, log and shell are absent, so their
// commands are refused for all windows. The labels are compared exactly, and a window whose label
// is missing from the list, such as "overlay", gets no plug-in command.
Capability build_capability() {
  Capability capability{"default", true, {"history", "main", "onboarding", "settings", "tooltip"}, {}};
  for (std::string_view family : {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"}) {
    capability.permissions.push_back(std::string(family) + ":default");
  }
  // Written with hyphens already, since kebab is not applied here. A name with an underscore would
  // match no permission and would be dropped without an error. These come on top of
  // "window:default", which covers kWindowQueries only.
  for (std::string_view command :
       {"close", "hide", "minimize", "set-focus", "show", "start-dragging", "toggle-maximize"}) {
    capability.permissions.push_back("window:allow-" + std::string(command));
  }
  capability.permissions.push_back("updater:default");
  capability.permissions.push_back("process:default");
  return capability;
}

// Sets, so that a command reached through several identifiers counts once and yields a single
// grant per capability.
struct Expanded {
  std::set<std::string> allow, deny;
};

// Follows one identifier down to command names, looking among the sets first and then among the
// single permissions. "window:default" leads to "window:allow-title" and from there to
// "plugin:window|title". An identifier found in neither list adds nothing and is not reported.
void expand(const PermissionCatalogue& catalogue, const std::string& identifier, Expanded& into) {
  for (const auto& set : catalogue.sets) {
    if (set.identifier != identifier) continue;
    // Members may themselves be sets. A set that contained itself, directly or through another,
    // would recurse without end; build_catalogue avoids this by putting only allow permissions
    // into sets.
    for (const auto& member : set.permissions) expand(catalogue, member, into);
    return;
  }
  for (const auto& permission : catalogue.permissions) {
    if (permission.identifier != identifier) continue;
    into.allow.insert(permission.allow.begin(), permission.allow.end());
    into.deny.insert(permission.deny.begin(), permission.deny.end());
    // The first match ends the search, so identifiers have to be unique within the catalogue.
    return;
  }
}

}  // namespace

// Treats each capability on its own. A deny therefore cancels an allow of the same capability
// only; if another capability allows the command, that grant still stands.
ResolvedPermissions resolve_permissions(const PermissionCatalogue& catalogue,
                                        std::span<const Capability> capabilities) {
  ResolvedPermissions resolved;
  for (const auto& capability : capabilities) {
    Expanded expanded;
    for (const auto& identifier : capability.permissions) expand(catalogue, identifier, expanded);
    for (const auto& command : expanded.allow) {
      // Checked after all identifiers of the capability have been expanded, so a deny wins
      // wherever it stands in the list.
      if (expanded.deny.contains(command)) continue;
      // The entry is created with its first grant, so a command nobody may call has no entry at
      // all. Further capabilities add grants to the same entry.
      resolved[command].push_back({capability.local_pages_only, capability.windows});
    }
  }
  return resolved;
}

// The application context keeps the address of this object, so it has to be the same one on each
// call and live as long as the process.
const PermissionCatalogue& permission_catalogue() {
  static const PermissionCatalogue catalogue = build_catalogue();
  return catalogue;
}

const Capability& app_capability() {
  static const Capability capability = build_capability();
  return capability;
}

const ResolvedPermissions& resolved_permissions() {
  // Calling the two accessors builds the catalogue and the capability if they do not exist yet, so
  // callers need not follow an order. The span covers the one static capability without copying
  // it.
  static const ResolvedPermissions resolved =
      resolve_permissions(permission_catalogue(), std::span<const Capability>(&app_capability(), 1));
  return resolved;
}

// From window "main", "plugin:window|close" passes through the capability's window grant, while
// "plugin:shell|open" has no entry and returns the error text.
std::expected<void, std::string> check_window_permission(std::string_view window_label,
                                                         std::string_view shell_command) {
  // The lists cover plug-in commands only; a name without this prefix is passed without a lookup.
  if (!shell_command.starts_with("plugin:")) return {};
  const auto& resolved = resolved_permissions();
  if (auto found = resolved.find(shell_command); found != resolved.end()) {
    for (const auto& grant : found->second) {
      // One grant naming the window is enough. A command granted only to other windows ends in the
      // same error as an unknown one.
      if (std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end()) return {};
    }
  }
  return std::unexpected("Command " + std::string(shell_command) + " not allowed by ACL");
}

}  // namespace corva::app_context
