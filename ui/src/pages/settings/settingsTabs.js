export const SETTINGS_TABS = Object.freeze([
  { key: 'general', label: 'General' },
  { key: 'model', label: 'Model' },
  { key: 'audio', label: 'Audio' },
  { key: 'history', label: 'History' },
  { key: 'vocabulary', label: 'Vocabulary' },
  { key: 'advanced', label: 'Advanced' },
  { key: 'diagnostics', label: 'Diagnostics' },
]);

export function isTabKey(value) {
  return typeof value === 'string' && SETTINGS_TABS.some((tab) => tab.key === value);
}

export function initialTab(search) {
  const tab = new URLSearchParams(search ?? '').get('tab');
  return isTabKey(tab) ? tab : 'general';
}

// The warning badge of a sidebar item: its label text, or null for none.
export function tabBadge(key, missingPermissions, availableUpdate) {
  if (key === 'general') {
    if (missingPermissions.includes('Accessibility')) return 'Accessibility permission missing';
    if (availableUpdate?.version) return `Update available: ${availableUpdate.version}`;
  }
  if (key === 'audio' && missingPermissions.includes('Microphone')) return 'Microphone permission missing';
  return null;
}
