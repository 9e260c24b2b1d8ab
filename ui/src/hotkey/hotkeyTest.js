// Whether a key press inside the page is the stored hotkey (the onboarding's hotkey test).
const ALIASES = {
  control: 'ctrl', ctrl: 'ctrl', leftctrl: 'ctrl', rightctrl: 'ctrl', rightcontrol: 'ctrl', leftcontrol: 'ctrl',
  commandorcontrol: 'ctrl',
  alt: 'alt', option: 'alt', leftalt: 'alt', rightalt: 'alt',
  shift: 'shift', leftshift: 'shift', rightshift: 'shift',
  meta: 'meta', cmd: 'meta', command: 'meta', win: 'meta', leftwin: 'meta', rightwin: 'meta', leftcommand: 'meta',
  rightcommand: 'meta', super: 'meta', leftsuper: 'meta', rightsuper: 'meta',
  spacebar: 'space', space: 'space',
  esc: 'escape',
};

export function normalizeHotkeyToken(value) {
  if (value === ' ') return 'space';
  const lower = String(value ?? '').trim().toLowerCase();
  return Object.hasOwn(ALIASES, lower) ? ALIASES[lower] : lower;
}

export function hotkeyMatchesEvent(hotkey, event) {
  const wanted = new Set(String(hotkey ?? '').split('+').map(normalizeHotkeyToken).filter((part) => part !== ''));
  const pressed = new Set();
  if (event.ctrlKey) pressed.add('ctrl');
  if (event.altKey) pressed.add('alt');
  if (event.shiftKey) pressed.add('shift');
  if (event.metaKey) pressed.add('meta');
  const key = normalizeHotkeyToken(event.key);
  if (key !== '' && key !== 'unidentified') pressed.add(key);
  return wanted.size > 0 && wanted.size === pressed.size && [...wanted].every((part) => pressed.has(part));
}
