// Hotkeys in their stored form: lower-case tokens joined by "+", e.g. "option+space".
// Key naming follows the platform (`keyNaming`): "mac" (Option, Command), "linux" (Alt, Super) or
// "other" (Alt, Win). Stored tokens of any naming are shown in the platform's names.

export function keyNaming(platform) {
  if (platform === 'macos') return 'mac';
  if (platform === 'linux') return 'linux';
  return 'other';
}

// Physical key code to token, per naming.
const SIDED_KEYS = {
  AltRight: { mac: 'rightoption', linux: 'rightalt', other: 'rightalt' },
  MetaRight: { mac: 'rightcommand', linux: 'rightsuper', other: 'rightwin' },
  ControlRight: { mac: 'rightctrl', linux: 'rightctrl', other: 'rightctrl' },
  ShiftRight: { mac: 'rightshift', linux: 'rightshift', other: 'rightshift' },
  AltLeft: { mac: 'option', linux: 'alt', other: 'alt' },
  MetaLeft: { mac: 'command', linux: 'super', other: 'win' },
  ControlLeft: { mac: 'ctrl', linux: 'ctrl', other: 'ctrl' },
  ShiftLeft: { mac: 'shift', linux: 'shift', other: 'shift' },
};

const NAMED_KEYS = {
  Space: 'space',
  Escape: 'escape',
  Enter: 'return',
  Tab: 'tab',
  Backspace: 'backspace',
  BracketLeft: '[',
  BracketRight: ']',
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
};

export function keyCodeToToken(code, key, naming) {
  if (code in SIDED_KEYS) return SIDED_KEYS[code][naming] ?? SIDED_KEYS[code].other;
  if (code in NAMED_KEYS) return NAMED_KEYS[code];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1].toLowerCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return String(key ?? '').toLowerCase();
}

const COMMON_LABELS = {
  rightctrl: 'Right Ctrl',
  rightshift: 'Right Shift',
  ctrl: 'Ctrl',
  shift: 'Shift',
  space: 'Space',
};

export const HOTKEY_LABELS = Object.freeze({
  mac: Object.freeze({
    ...COMMON_LABELS,
    rightoption: 'Right Option',
    rightcommand: 'Right Command',
    option: 'Option',
    command: 'Command',
  }),
  linux: Object.freeze({
    ...COMMON_LABELS,
    rightoption: 'Right Alt',
    rightalt: 'Right Alt',
    rightcommand: 'Right Super',
    rightwin: 'Right Super',
    rightsuper: 'Right Super',
    option: 'Alt',
    alt: 'Alt',
    command: 'Super',
    cmd: 'Super',
    win: 'Super',
    super: 'Super',
  }),
  other: Object.freeze({
    ...COMMON_LABELS,
    rightoption: 'Right Alt',
    rightalt: 'Right Alt',
    rightcommand: 'Right Win',
    rightwin: 'Right Win',
    option: 'Alt',
    alt: 'Alt',
    command: 'Win',
    win: 'Win',
  }),
});

export function tokenLabel(token, naming) {
  const labels = HOTKEY_LABELS[naming] ?? HOTKEY_LABELS.other;
  const lower = token.toLowerCase();
  if (Object.hasOwn(labels, lower)) return labels[lower];
  return token.charAt(0).toUpperCase() + token.slice(1);
}

export function formatKeyCombination(keys, naming) {
  if (keys.length === 0) return 'Press keys...';
  return keys.map((key) => tokenLabel(key, naming)).join('+');
}

export function formatHotkeyForDisplay(hotkey, naming) {
  return String(hotkey ?? '').split('+').map((part) => tokenLabel(part, naming)).join('+');
}

// The key that discards a running recording, as the General tab's tip names it.
export function cancelKeyLabel(naming) {
  return naming === 'other' ? 'Escape' : 'Ctrl+Escape';
}
