// What the desktop made of the hotkey where the desktop, not Corvane, owns the binding (Wayland):
// waiting for its answer, bound with the trigger it reports, refused, or no shortcut service at
// all, where the user binds Corvane's commands in the desktop's keyboard settings. Null for the
// states that HotkeyInUseNotice covers or that need no word.
export function desktopBindingNotice(status) {
  const lines = Array.isArray(status?.commands) ? status.commands : [];
  switch (status?.state) {
    case 'pending':
      return { kind: 'pending', title: 'Waiting for the desktop to confirm the hotkey.', detail: null, lines: [] };
    case 'registered':
      if (typeof status.trigger !== 'string') return null;
      return {
        kind: 'bound',
        title: status.trigger ? `The desktop runs the hotkey on ${status.trigger}.` : 'The desktop has bound the hotkey.',
        detail: 'Change the keys in the desktop\'s own shortcut settings, or choose another hotkey here.',
        lines: [],
      };
    case 'refused':
      return {
        kind: 'refused',
        title: 'The desktop did not bind the hotkey.',
        detail: lines.length ? 'Bind these commands to keys in the desktop\'s keyboard settings instead:' : status.error ?? null,
        lines,
      };
    case 'commands':
      return {
        kind: 'commands',
        title: 'This desktop has no shortcut service for programs.',
        detail: 'Add these lines in the desktop\'s own keyboard settings, once:',
        lines,
      };
    default:
      return null;
  }
}

// The keys the desktop reports it runs the hotkey on, where the desktop's shortcut service owns
// the binding and has confirmed it ('' when it did not name them); null everywhere else.
export function desktopTrigger(status) {
  return status?.state === 'registered' && typeof status.trigger === 'string' ? status.trigger : null;
}

// The hotkey as the pages show it: the desktop's confirmed trigger where it owns the binding,
// else the hotkey as stored (`label`: its keys in the platform's names).
export function shownHotkey(status, label) {
  const trigger = desktopTrigger(status);
  if (trigger === null) return label;
  return trigger || 'Set in the desktop';
}

// Whether keys pressed inside the page stand for the hotkey: only where this program registered
// them itself (or nothing is known of the registration). Where the desktop binds them, its own
// report of a press is the test; where nothing delivers them, nothing passes.
export function pageKeysCount(status) {
  return !status || (status.state === 'registered' && typeof status.trigger !== 'string');
}
