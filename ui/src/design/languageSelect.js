import { ALL_LANGUAGE_OPTIONS, COMMON_LANGUAGE_OPTIONS, LANGUAGE_NAMES } from './languages.js';

// The label of the button beside the select that switches between the short and the full list.
export function languageListSwitchLabel(showAll) {
  return showAll ? 'Show fewer languages' : 'Show all languages';
}

// The entries of a recognition-language select: auto, the current language when the shown list
// lacks it, then the shown list sorted by name.
export function languageSelectEntries(current, showAll) {
  const list = showAll ? ALL_LANGUAGE_OPTIONS : COMMON_LANGUAGE_OPTIONS;
  const entries = [{ value: 'auto', label: LANGUAGE_NAMES.auto }];
  if (current !== 'auto' && Object.hasOwn(LANGUAGE_NAMES, current) && !list.some(([code]) => code === current)) {
    entries.push({ value: current, label: LANGUAGE_NAMES[current] });
  }
  for (const [code, name] of list) entries.push({ value: code, label: name });
  return entries;
}
