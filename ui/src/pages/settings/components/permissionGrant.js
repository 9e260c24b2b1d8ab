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

// Where the desktop decides whether Corvane may send keys (Wayland), the permission list ends with
// "KeyAccess:" and the keyboard's state: granted, not_asked, refused or not_offered. Null on X11.
const KEY_ACCESS_PREFIX = 'KeyAccess:';
export function keyAccessState(missing) {
  const entry = (missing ?? []).find((name) => typeof name === 'string' && name.startsWith(KEY_ACCESS_PREFIX));
  return entry ? entry.slice(KEY_ACCESS_PREFIX.length) : null;
}

// The Wayland keyboard's states in Linux words. Asking again shows the desktop's dialog; no system
// pane is opened.
export const WAYLAND_KEY_MEMBERS = Object.freeze({
  granted: {
    name: 'Sending keys is allowed',
    description: 'The desktop lets Corvane send the paste keys to the window you dictate into.',
    openLabel: null,
  },
  not_asked: {
    name: 'Sending keys is not allowed yet',
    description: 'Corvane pastes by sending Ctrl+V or Shift+Insert through the desktop\'s remote desktop portal. The desktop asks once: at the first paste, or now.',
    openLabel: 'Allow Sending Keys',
  },
  refused: {
    name: 'Sending keys was refused',
    description: 'The desktop refused Corvane\'s request to send keys, so dictated text stays on the clipboard: paste it with Ctrl+V. Ask again to answer the desktop\'s dialog anew.',
    openLabel: 'Ask Again',
  },
  not_offered: {
    name: 'This desktop offers no way to send keys',
    description: 'Corvane sends the paste keys through the virtual keyboard (wtype, on sway and other wlroots desktops) or the remote desktop portal (KDE Plasma, GNOME). This desktop offers neither, or wtype is not installed, so dictated text stays on the clipboard: paste it with Ctrl+V.',
    openLabel: null,
  },
});

// The member of a warning tile as the platform words it; `missing` is the permission list.
export function permissionMember(kind, platform, missing = []) {
  const member = PERMISSION_MEMBERS[kind];
  if (platform !== 'linux') return member;
  const keys = kind === 'accessibility' ? WAYLAND_KEY_MEMBERS[keyAccessState(missing)] : null;
  if (keys) return { ...member, ...keys, preferencesCommand: null };
  return { ...member, ...LINUX_MEMBERS[kind] };
}

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with null, or with the tile's error line when opening the settings pane failed.
// onPoll sees every list read; refreshWhenGranted runs once the permission is there.
// A member without a settings pane (the Wayland keyboard) is asked once: the request waits for the
// desktop's answer, and its failure is the tile's error line.
export async function runPermissionGrant({ member, invoke, currentMissing, refresh, onPoll, refreshWhenGranted = refresh }) {
  let refusal = null;
  try {
    await invoke(member.requestCommand);
  } catch (error) {
    console.warn(member.promptFailure, error);
    refusal = String(error);
  }
  if (!member.preferencesCommand) {
    let missing = currentMissing;
    try {
      missing = await invoke('check_permissions');
    } catch {
      // keep the previous list
    }
    onPoll?.(missing);
    if (refusal) return refusal;
    if (!missing.includes(member.permission)) await refreshWhenGranted();
    return null;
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
