import { ALL_LANGUAGE_OPTIONS, COMMON_LANGUAGE_OPTIONS, LANGUAGE_NAMES } from './languages.js';

export const SHOW_ALL_LANGUAGES = '__show_all_languages__';
export const SHOW_FEWER_LANGUAGES = '__show_fewer_languages__';

export function isLanguageSwitch(value) {
  return value === SHOW_ALL_LANGUAGES || value === SHOW_FEWER_LANGUAGES;
}

// The entries of a recognition-language select: auto, the list switch, the current language when the
// shown list lacks it, then the shown list sorted by name.
export function languageSelectEntries(current, showAll) {
  const list = showAll ? ALL_LANGUAGE_OPTIONS : COMMON_LANGUAGE_OPTIONS;
  const entries = [
    { value: 'auto', label: LANGUAGE_NAMES.auto },
    showAll
      ? { value: SHOW_FEWER_LANGUAGES, label: 'Show fewer languages' }
      : { value: SHOW_ALL_LANGUAGES, label: 'Show all languages' },
  ];
  if (current !== 'auto' && Object.hasOwn(LANGUAGE_NAMES, current) && !list.some(([code]) => code === current)) {
    entries.push({ value: current, label: LANGUAGE_NAMES[current] });
  }
  for (const [code, name] of list) entries.push({ value: code, label: name });
  return entries;
}
