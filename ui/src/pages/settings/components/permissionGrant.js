// Asking the system for a permission: prompt, watch for up to 8 s, else open the system's pane.
export const PERMISSION_POLL_MS = 250;
export const PERMISSION_POLL_LIMIT_MS = 8000;
export const PREFERENCES_REFRESH_DELAY_MS = 1500;

export const PERMISSION_MEMBERS = Object.freeze({
  accessibility: {
    permission: 'Accessibility',
    name: 'Accessibility permission is missing',
    description: 'Corvane cannot detect global hotkeys or insert text reliably until Accessibility access is granted in macOS settings.',
    openLabel: 'Open Accessibility Settings',
    requestCommand: 'request_accessibility_permission',
    preferencesCommand: 'open_accessibility_preferences',
    promptFailure: 'Failed to trigger accessibility permission prompt:',
    openFailure: 'Failed to open accessibility settings',
  },
  microphone: {
    permission: 'Microphone',
    name: 'Microphone permission is missing',
    description: 'Corvane cannot record audio until microphone access is granted in macOS settings.',
    openLabel: 'Open Microphone Settings',
    requestCommand: 'request_microphone_permission',
    preferencesCommand: 'open_microphone_preferences',
    promptFailure: 'Failed to trigger microphone permission prompt:',
    openFailure: 'Failed to open microphone settings',
  },
});

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with null, or with the tile's error line when opening the settings pane failed.
// onPoll sees every list read; refreshWhenGranted runs once the permission is there.
export async function runPermissionGrant({ member, invoke, currentMissing, refresh, onPoll, refreshWhenGranted = refresh }) {
  try {
    await invoke(member.requestCommand);
  } catch (error) {
    console.warn(member.promptFailure, error);
  }
  let missing;
  try {
    missing = await invoke('check_permissions');
  } catch {
    missing = currentMissing;
  }
  onPoll?.(missing);
  const firstPoll = Date.now();
  while (missing.includes(member.permission) && Date.now() - firstPoll < PERMISSION_POLL_LIMIT_MS) {
    await wait(PERMISSION_POLL_MS);
    try {
      missing = await invoke('check_permissions');
    } catch {
      // keep the previous list
    }
    onPoll?.(missing);
  }
  try {
    if (missing.includes(member.permission)) {
      await invoke(member.preferencesCommand);
      setTimeout(() => refresh(), PREFERENCES_REFRESH_DELAY_MS);
    } else {
      await refreshWhenGranted();
    }
    return null;
  } catch (error) {
    console.error(`${member.openFailure}:`, error);
    return member.openFailure;
  }
}
