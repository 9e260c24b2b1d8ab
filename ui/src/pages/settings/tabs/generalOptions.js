import { hasNativeDesktopFeatures } from '../../../design/platform.js';

export const PASTE_STRATEGIES = Object.freeze([
  { value: 'smart', label: 'Smart (Recommended)', explanation: 'Uses fastest method while keeping your buffer clean where possible.' },
  { value: 'ctrl_v', label: 'Standard (Ctrl+V)', explanation: 'Force Standard. Always uses Ctrl+V. Reliable but may overwrite clipboard history.' },
  { value: 'shift_insert', label: 'Legacy (Shift+Ins)', explanation: 'Best for older terminals and some niche IDEs.' },
  { value: 'native_injection', label: 'Direct Injection', explanation: 'Experimental direct keystroke mirroring. Bypass clipboard.' },
  { value: 'none', label: 'Clipboard Only', explanation: 'Safe mode. Transcriptions stay in clipboard; no auto-typing.' },
]);

export const POST_PASTE_ACTIONS = Object.freeze([
  { value: 'dont_modify', label: 'Restore Original', explanation: 'Your previous clipboard item is returned after the operation.' },
  { value: 'copy_to_clipboard', label: 'Keep Transcription', explanation: 'The transcription remains at the top of your clipboard history.' },
]);

export const RECORDING_MODES = Object.freeze([
  { value: 'push_to_talk', title: 'Push-to-Talk', description: 'Hold the hotkey down to record speech. Recording stops when you release.' },
  { value: 'toggle', title: 'Toggle Mode', description: 'Press the hotkey once to start recording, and press it again to stop.' },
]);

export function pasteExplanation(value) {
  return (PASTE_STRATEGIES.find((s) => s.value === value) ?? PASTE_STRATEGIES[0]).explanation;
}

export function postPasteExplanation(value) {
  return value === 'dont_modify' ? POST_PASTE_ACTIONS[0].explanation : POST_PASTE_ACTIONS[1].explanation;
}

export function recordingModeOf(value) {
  return String(value ?? '').toLowerCase() === 'toggle' ? 'toggle' : 'push_to_talk';
}

// On these platforms the login item is the system's (the XDG autostart entry here), so the toggle
// shows what the system reports.
export function autostartFromSystem(platform) {
  return hasNativeDesktopFeatures(platform);
}
