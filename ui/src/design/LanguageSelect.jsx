import { useState } from 'react';
import { languageListSwitchLabel, languageSelectEntries } from './languageSelect.js';

// The recognition-language select with its short and long lists; the switch between them is a
// button under the select, not an entry of the list. onChoose receives codes only.
export function LanguageSelect({ value, onChoose }) {
  const [showAll, setShowAll] = useState(false);
  return (
    <div className="flex shrink-0 flex-col items-end gap-1">
      <select className="dropdown" aria-label="Recognition Language" value={value}
        onChange={(event) => onChoose(event.target.value)}>
        {languageSelectEntries(value, showAll).map((entry) => (
          <option key={entry.value} value={entry.value}>{entry.label}</option>
        ))}
      </select>
      <button type="button" className="no-drag text-[11px] text-white/50 hover:text-white" data-language-list-switch
        onClick={() => setShowAll((current) => !current)}>
        {languageListSwitchLabel(showAll)}
      </button>
    </div>
  );
}
