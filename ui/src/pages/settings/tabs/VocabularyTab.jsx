import { useEffect, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { useSettingsContext } from '../settingsContext.js';
import { failureText } from '../../../design/failureText.js';
import { CrossIcon } from '../../../components/icons.jsx';
import { DimBox, ErrorBox } from '../../../components/Tile.jsx';
import { importWords, validateNewWord, wordCountLine } from './vocabularyRules.js';

const TIPS = [
  'Use single words or short phrases.',
  'Focus on names, acronyms, and industry-specific jargon.',
  'Click a word chip to permanently remove it from the list.',
  'Transcription quality improves as Whisper learns your custom terms.',
];

export function VocabularyTab() {
  const { settings, loading } = useSettingsContext();
  const [words, setWords] = useState(() => settings?.custom_words ?? []);
  const [input, setInput] = useState('');
  const [importOpen, setImportOpen] = useState(false);
  const [importText, setImportText] = useState('');
  const [error, setError] = useState(null);
  useEffect(() => setWords(settings?.custom_words ?? []), [settings]);

  const add = async () => {
    const checked = validateNewWord(input, words);
    if (checked.error) return setError(checked.error);
    try {
      await invoke('add_custom_word', { word: checked.word });
      setWords((current) => [...current, checked.word]);
      setInput('');
      setError(null);
    } catch (failure) {
      console.error('Failed to add custom word:', failure);
      setError(failureText(failure));
    }
    return undefined;
  };

  const remove = async (word) => {
    try {
      await invoke('remove_custom_word', { word });
      setWords((current) => current.filter((entry) => entry !== word));
      setError(null);
    } catch (failure) {
      console.error('Failed to remove custom word:', failure);
      setError(failureText(failure));
    }
  };

  const runImport = async () => {
    const result = importWords(importText, words);
    if (result.error) return setError(result.error);
    try {
      await invoke('update_custom_words', { words: result.words });
      setWords(result.words);
      setError(null);
      setImportText('');
      setImportOpen(false);
    } catch (failure) {
      console.error('Failed to import words:', failure);
      setError(failureText(failure));
    }
    return undefined;
  };

  const exportList = async () => {
    if (words.length === 0) return;
    try {
      await navigator.clipboard.writeText(words.join(', '));
    } catch (failure) {
      console.error('Failed to copy to clipboard', failure);
    }
  };

  if (loading && !settings) return <div className="resin-empty-state">Loading vocabulary...</div>;

  return (
    <div className="vocabulary-tab" data-tab="vocabulary">
      <div className="resin-section-header">Custom Vocabulary</div>
      <div className="resin-tile flex-col items-stretch">
        <div className="content">
          <div className="name">Add Custom Words</div>
          <div className="description">Add technical terms or proper nouns to improve transcription accuracy.</div>
          <div className="mt-3 flex gap-2">
            <input className="resin-input flex-1" placeholder="Enter a word or phrase" aria-label="New word" value={input}
              onChange={(event) => setInput(event.target.value)}
              onKeyDown={(event) => event.key === 'Enter' && add()} />
            <button type="button" className="resin-btn" disabled={input.trim() === ''} onClick={add}>Add</button>
          </div>
          {words.length > 0 && (
            <div className="mt-4 border-t border-white/10 pt-4">
              <div className="flex flex-wrap gap-2">
                {words.map((word) => (
                  <button type="button" key={word} className="resin-word-chip" title={`Remove ${word}`} onClick={() => remove(word)}>
                    {word}<CrossIcon size={10} />
                  </button>
                ))}
              </div>
              <div className="mt-3 text-[10px] uppercase tracking-wider text-white/40" data-word-count>{wordCountLine(words.length)}</div>
            </div>
          )}
        </div>
      </div>
      <div className="resin-tile flex-col items-stretch">
        <div className="content">
          <div className="name">Import &amp; Export</div>
          <div className="description">Bulk manage your vocabulary using text transfers.</div>
          <div className="mt-3 flex gap-2">
            <button type="button" className="resin-btn secondary" onClick={() => { setImportOpen(true); setError(null); }}>Import List</button>
            <button type="button" className="resin-btn secondary" disabled={words.length === 0} onClick={exportList}>Export to Clipboard</button>
          </div>
          {importOpen && (
            <div className="mt-3 flex flex-col gap-2" data-import-box>
              <textarea className="resin-textarea" rows={4} aria-label="Import words" value={importText}
                placeholder="Paste words separated by commas or new lines" onChange={(event) => setImportText(event.target.value)} />
              <div className="flex gap-2">
                <button type="button" className="resin-btn" disabled={importText.trim() === ''} onClick={runImport}>Import</button>
                <button type="button" className="resin-btn secondary" onClick={() => { setImportOpen(false); setImportText(''); }}>Cancel</button>
              </div>
            </div>
          )}
        </div>
      </div>
      {error && <ErrorBox>{error}</ErrorBox>}
      <div className="resin-section-header">Vocabulary Tips</div>
      <DimBox>
        <ul className="list-disc space-y-1 pl-4">{TIPS.map((tip) => <li key={tip}>{tip}</li>)}</ul>
      </DimBox>
    </div>
  );
}
