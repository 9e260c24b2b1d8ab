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

const LAST_TAB_KEY = 'corvane.settings.lastTab';

// The tab to open with: the address's, else the one shown last in this run (the window's page is
// released while the window is closed), else General. `storage` is the page's local storage or null.
export function initialTab(search, storage = null) {
  const tab = new URLSearchParams(search ?? '').get('tab');
  if (isTabKey(tab)) return tab;
  let last = null;
  try {
    last = storage?.getItem(LAST_TAB_KEY) ?? null;
  } catch {
    last = null;
  }
  return isTabKey(last) ? last : 'general';
}

export function rememberTab(storage, tab) {
  try {
    storage?.setItem(LAST_TAB_KEY, tab);
  } catch {
    // Without storage a reopened window starts on General.
  }
}

// The page's local storage, or null where the page may not use it.
export function pageStorage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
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
