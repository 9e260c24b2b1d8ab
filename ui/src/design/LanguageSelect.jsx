import { useState } from 'react';
import { isLanguageSwitch, languageSelectEntries, SHOW_ALL_LANGUAGES } from './languageSelect.js';

// The recognition-language select with its short and long lists; onChoose receives real codes only.
export function LanguageSelect({ value, onChoose }) {
  const [showAll, setShowAll] = useState(false);
  const choose = (next) => {
    if (isLanguageSwitch(next)) {
      setShowAll(next === SHOW_ALL_LANGUAGES);
      return;
    }
    onChoose(next);
  };
  return (
    <select className="dropdown" aria-label="Recognition Language" value={value}
      onChange={(event) => choose(event.target.value)}>
      {languageSelectEntries(value, showAll).map((entry) => (
        <option key={entry.value} value={entry.value}>{entry.label}</option>
      ))}
    </select>
  );
}
