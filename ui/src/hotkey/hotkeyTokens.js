// Hotkeys in their stored form: lower-case tokens joined by "+", e.g. "option+space".

const SIDED_KEYS = {
  AltRight: ['rightoption', 'rightalt'],
  MetaRight: ['rightcommand', 'rightwin'],
  ControlRight: ['rightctrl', 'rightctrl'],
  ShiftRight: ['rightshift', 'rightshift'],
  AltLeft: ['option', 'alt'],
  MetaLeft: ['command', 'win'],
  ControlLeft: ['ctrl', 'ctrl'],
  ShiftLeft: ['shift', 'shift'],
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

export function keyCodeToToken(code, key, isMac) {
  if (code in SIDED_KEYS) return SIDED_KEYS[code][isMac ? 0 : 1];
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

export function tokenLabel(token, isMac) {
  const labels = isMac ? HOTKEY_LABELS.mac : HOTKEY_LABELS.other;
  const lower = token.toLowerCase();
  if (Object.hasOwn(labels, lower)) return labels[lower];
  return token.charAt(0).toUpperCase() + token.slice(1);
}

export function formatKeyCombination(keys, isMac) {
  if (keys.length === 0) return 'Press keys...';
  return keys.map((key) => tokenLabel(key, isMac)).join('+');
}

export function formatHotkeyForDisplay(hotkey, isMac) {
  return String(hotkey ?? '').split('+').map((part) => tokenLabel(part, isMac)).join('+');
}
