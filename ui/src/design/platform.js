// What the pages do on each answer of "get_platform" ("linux" on this system; "windows" until it
// has answered).
export const FALLBACK_PLATFORM = 'windows';

// Desktops whose core serves the native features that the pages switch on: moving the window from
// any plain spot, the system's login item and clearing the history.
export function hasNativeDesktopFeatures(platform) {
  return platform === 'macos' || platform === 'windows' || platform === 'linux';
}

// Desktops where posting keys (hotkeys, pasting) can be missing and is worth a warning.
export function checksKeyAccess(platform) {
  return platform === 'macos' || platform === 'linux';
}
