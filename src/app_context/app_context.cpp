/*
 * Assembles the application record once, on first request, from the constants below, the tables
 * generated at build time and the permission objects, and hands out a reference to it. The record
 * mostly holds views and pointers into data with static storage, so build() copies none of the
 * tables.
 */
#include "app_context/app_context.hpp"

#include "app_context/build_info.hpp"

namespace corva::app_context {
namespace {

// Created at start yet not visible, so the window already exists when it is first shown.
constexpr WindowConfig kOverlayWindow{
    .label = "overlay",
    .page = "overlay.html",
    .title = "Overlay",
    .inner_size = {80, 36},
    .center = false,
    .create_at_start = true,
    .visible = false,
    .resizable = false,
    .transparent = true,
    .decorations = false,
    .always_on_top = true,
    .skip_taskbar = true,
    .shadow = false,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .focus = true,
};
constexpr WindowConfig kWindows[] = {kOverlayWindow};

// Both hash lists are empty for these four pages, so serve_embedded_asset adds only the global
// script hashes to their policy. The names have no leading slash because they are compared with an
// asset path whose first character has been cut off.
constexpr PageHashList kPageHashes[] = {
    {"index.html", {}, {}}, {"onboarding.html", {}, {}}, {"overlay.html", {}, {}}, {"tooltip.html", {}, {}}};

// No update host exists yet: the reserved ".invalid" name never resolves, so nothing is fetched.
constexpr std::string_view kUpdateEndpoints[] = {
    "https://updates.corvane.invalid/api/updates/{{target}}/{{arch}}/{{current_version}}"};

AppContext build() {
  return AppContext{
      .package = {.product_name = "Corvane",
                  .version = build_info::kVersion,
                  .semantic_version = {build_info::kVersionMajor, build_info::kVersionMinor, build_info::kVersionPatch},
                  .identifier = "com.corva.app",
                  .package_name = "corva-vexa",
                  .description = "Corvane - Voice Transcription Tool",
                  .authors = "The Corvane developers"},
      .windows = kWindows,
      .security = {.content_security_policy = "default-src 'self'; script-src 'self' 'unsafe-inline'",
                   .script_hashes = generated::init_script_hashes(),
                   .page_hashes = kPageHashes},
      .updater = {.active = true, .endpoints = kUpdateEndpoints, .public_key = generated::updater_public_key()},
      .icons = generated::icon_files(),
      .default_window_icon = {32, 32, generated::default_window_icon_rgba()},
      .assets = generated::assets(),
      .permission_catalogue = &permission_catalogue(),
      .capability = &app_capability(),
      .resolved_permissions = &resolved_permissions(),
  };
}

}  // namespace

const AppContext& app_context() {
  // The first caller runs build(); other threads arriving meanwhile wait until it has finished.
  static const AppContext context = build();
  return context;
}

std::string_view page_init_script() { return generated::page_init_script(); }

}  // namespace corva::app_context
