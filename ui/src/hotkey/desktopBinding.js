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
