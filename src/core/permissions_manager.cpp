// The health check: install location, Accessibility, Microphone, in this order.

#include <fmt/format.h>

#include "core/permissions.hpp"
#include "util/log.hpp"
#include "util/utf8.hpp"

namespace corva::core {
namespace {

using permissions::LOG_TARGET;

// The slashes at both ends make a marker match whole folder names only: "/home/u/mytarget/debug/x"
// does not contain "/target/debug/".
constexpr std::string_view DEVELOPMENT_MARKERS[] = {"/target/debug/", "/target/release/", "/src-vexa/target/"};

using util::lossy_text;

bool is_development_path(const std::string& text) {
  for (std::string_view marker : DEVELOPMENT_MARKERS)
    if (text.find(marker) != std::string::npos) return true;
  return false;
}

// Without bundles any place passes; the log says whether this is the installed copy.
void log_unbundled_install_location(const PermissionsManager::Platform& platform) {
  // Nothing found here changes the check's result; the caller passes the location whichever branch
  // logs.
  const auto executable = platform.executable_path();
  if (!executable) {
    util::log::warn(LOG_TARGET, "Unable to resolve the current executable's path; install path check skipped.");
    return;
  }
  const std::string text = lossy_text(*executable);
  switch (permissions::install_kind(*executable)) {
    case permissions::InstallKind::Installed:
      util::log::info(LOG_TARGET, "Corvane install path check passed: {}", text);
      return;
    case permissions::InstallKind::BuildTree:
      util::log::info(LOG_TARGET,
                      "Corvane is running from its build tree '{}', not from an installed copy; scripts/install "
                      "installs it.",
                      text);
      return;
    case permissions::InstallKind::Elsewhere:
      util::log::warn(
          LOG_TARGET,
          "Corvane is running from '{}', which is neither an installed copy nor a build tree; scripts/install "
          "or its Debian package installs it.",
          text);
      return;
  }
}

// Answers whether the install location is stable, logging the finding when `log_finding`.
bool install_location_is_stable(const PermissionsManager::Platform& platform, bool log_finding = true) {
  // On such a system InstallToApplications is therefore never reported, even when the executable's
  // path is unknown.
  if (!platform.app_bundles) {
    if (log_finding) log_unbundled_install_location(platform);
    return true;
  }
  if (const auto bundle = permissions::current_app_bundle_path(platform)) {
    const bool preferred = permissions::is_preferred_install_path(*bundle);
    const bool transient = permissions::is_transient_location(*bundle);
    // A bundle must sit at exactly the preferred path to pass. One in
    // "/Users/u/Applications/Corvane.app" is not transient, yet it still fails because it is not
    // the preferred copy.
    if (transient || !preferred) {
      if (log_finding)
        util::log::warn(LOG_TARGET,
                        "Corvane is running from a non-stable app location: path='{}', preferred_install={}, "
                        "transient_location={}. Permissions may appear enabled in System Settings but fail runtime "
                        "recheck. Install and run from /Applications/Corvane.app.",
                        lossy_text(*bundle), preferred, transient);
      return false;
    }
    if (log_finding) util::log::info(LOG_TARGET, "Corvane install path check passed: {}", lossy_text(*bundle));
    return true;
  }
  // No bundle was found, either because the path is unknown or because the executable lies outside
  // any bundle. Asking for the path again tells the two apart: the first fails outright, the
  // second may still be a development build.
  const auto executable = platform.executable_path();
  if (!executable) {
    if (log_finding)
      util::log::warn(LOG_TARGET,
                      "Unable to resolve app bundle path from current executable. Marking install path as unstable "
                      "for permission flow.");
    return false;
  }
  const std::string text = lossy_text(*executable);
  // Only bare executables get this exemption. A bundle under "/target/release/" has already been
  // judged by the preferred-path test above and failed there.
  if (is_development_path(text)) {
    if (log_finding)
      util::log::info(LOG_TARGET,
                      "Running from non-bundle development executable path '{}'; skipping InstallToApplications hint.",
                      text);
    return true;
  }
  if (log_finding)
    util::log::warn(LOG_TARGET,
                    "Unable to resolve app bundle path from current executable '{}'. Marking install path as unstable "
                    "for permission flow.",
                    text);
  return false;
}

// Adds an entry whatever the state is, granted included, but only where a key poster exists.
// Callers append it last, so the missing items keep their order at the front.
void append_key_access(const PermissionsManager::Platform& platform, std::vector<std::string>& names) {
  if (platform.key_events != nullptr) names.push_back(key_access_entry(platform.key_events->key_access()));
}

}  // namespace

std::string key_access_entry(platform::KeyAccess access) {
  // This starting value serves NotOffered, and also any value outside the listed cases.
  std::string_view state = "not_offered";
  switch (access) {
    case platform::KeyAccess::Granted: state = "granted"; break;
    case platform::KeyAccess::NotAsked: state = "not_asked"; break;
    case platform::KeyAccess::Refused: state = "refused"; break;
    case platform::KeyAccess::NotOffered: break;
  }
  return fmt::format("{}{}", KEY_ACCESS_PREFIX, state);
}

bool is_key_access_entry(std::string_view name) { return name.starts_with(KEY_ACCESS_PREFIX); }

std::vector<std::string> missing_items(std::vector<std::string> names) {
  // Entries are recognised by prefix, so the state after the colon does not matter, nor does the
  // position in the list. The remaining names keep their order, and the caller's own list is
  // untouched because the parameter is a copy.
  std::erase_if(names, [](const std::string& name) { return is_key_access_entry(name); });
  return names;
}

// Each finding is logged as it is made, and a failed item does not stop the later ones, so one
// call reports everything that is missing.
std::vector<std::string> PermissionsManager::health_check(const Platform& platform) {
  std::vector<std::string> missing;
  if (!install_location_is_stable(platform)) missing.emplace_back(MISSING_INSTALL_TO_APPLICATIONS);

  if (permissions::check_accessibility_permission(platform)) {
    util::log::info(LOG_TARGET, "Accessibility permission: granted");
  } else {
    util::log::warn(LOG_TARGET, "Accessibility permission not granted");
    missing.emplace_back(MISSING_ACCESSIBILITY);
  }

  if (permissions::check_microphone_permission(platform)) {
    util::log::info(LOG_TARGET, "Microphone permission: granted");
  } else {
    util::log::warn(LOG_TARGET, "Microphone permission not granted");
    missing.emplace_back(MISSING_MICROPHONE);
  }

  // This summary must come before the keyboard's state is appended. Otherwise "KeyAccess:granted"
  // would make the list non-empty and be logged as a missing permission.
  if (missing.empty())
    util::log::info(LOG_TARGET, "All required permissions are granted");
  else
    util::log::warn(LOG_TARGET, "Missing permissions: {}", fmt::join(missing, ", "));
  append_key_access(platform, missing);
  // With everything granted and a key poster present, the result is one entry and not an empty
  // list. A caller that wants to know whether anything is left to do must pass it through
  // missing_items first.
  return missing;
}

// Repeats the trust probes inline because check_accessibility_permission writes debug lines on
// every call. The two conditions must be changed together, or the periodic refresh and the full
// check would disagree.
std::vector<std::string> PermissionsManager::quiet_check(const Platform& platform) {
  std::vector<std::string> missing;
  if (!install_location_is_stable(platform, false)) missing.emplace_back(MISSING_INSTALL_TO_APPLICATIONS);
  // Evaluation stops at the first positive answer: when the direct probe says yes, the other two
  // are not called.
  const bool trusted = platform.accessibility->is_process_trusted() ||
                       platform.accessibility->is_process_trusted_with_options(false) ||
                       platform.accessibility->preflight_post_event_access();
  if (!trusted) missing.emplace_back(MISSING_ACCESSIBILITY);
  // Without a capture device the authorisation status is not read, and Microphone is listed as
  // missing even if access was granted earlier.
  const bool microphone = platform.microphone->capture_device_available() &&
                          platform.microphone->authorization_status() == platform::kMicrophoneAuthorized;
  if (!microphone) missing.emplace_back(MISSING_MICROPHONE);
  // Appended here too, so a refresh that compares lists also notices a change in the keyboard's
  // state alone.
  append_key_access(platform, missing);
  return missing;
}

// This and the Accessibility request below add only a log line; the result, error included, is
// passed back unchanged.
std::expected<void, core::CorvaError> PermissionsManager::request_microphone_permission(const Platform& platform) {
  util::log::info(LOG_TARGET, "Requesting Microphone permission");
  return permissions::request_microphone_permission(platform);
}

std::expected<void, core::CorvaError> PermissionsManager::request_accessibility_permission(const Platform& platform) {
  util::log::info(LOG_TARGET, "Requesting Accessibility permission");
  return permissions::request_accessibility_permission(platform);
}

}  // namespace corva::core
