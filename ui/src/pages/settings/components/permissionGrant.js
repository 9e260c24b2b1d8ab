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

// Linux keeps no permission switches: the tiles say what is missing (the X server's key injection,
// a microphone through the sound server) and offer only "Recheck".
const LINUX_MEMBERS = Object.freeze({
  accessibility: {
    name: 'Key and paste access is missing',
    description: 'Corvane cannot detect global hotkeys or paste text until it can reach the X server and its XTEST extension. Run Corvane in an X11 session (or under XWayland) with DISPLAY set.',
    openLabel: null,
  },
  microphone: {
    name: 'Microphone is not available',
    description: 'Corvane cannot record audio until the sound server (PulseAudio or PipeWire) offers a microphone. Connect an input device and check that it is not muted in the sound settings.',
    openLabel: null,
  },
});

// The member of a warning tile as the platform words it.
export function permissionMember(kind, platform) {
  const member = PERMISSION_MEMBERS[kind];
  return platform === 'linux' ? { ...member, ...LINUX_MEMBERS[kind] } : member;
}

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
