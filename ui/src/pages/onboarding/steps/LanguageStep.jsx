import { useEffect, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { LanguageSelect } from '../../../design/LanguageSelect.jsx';
import { StepButtons } from './StepButtons.jsx';

export function LanguageStep({ settings, onNext, onBack, onSettingsChange }) {
  const stored = settings?.selected_language || 'auto';
  const [language, setLanguage] = useState(stored);
  const [error, setError] = useState(null);
  useEffect(() => setLanguage(stored), [stored]);

  const choose = async (code) => {
    setLanguage(code);
    try {
      await invoke('update_setting', { key: 'selected_language', value: code });
      onSettingsChange({ ...settings, selected_language: code });
      setError(null);
    } catch (failure) {
      console.error('Failed to set language during onboarding:', failure);
      setError('Failed to save language preference');
    }
  };

  return (
    <div className="flex w-full max-w-lg flex-col" data-step="language">
      <h2 className="text-center text-2xl font-bold">Choose Recognition Language</h2>
      <p className="mt-1 text-center text-sm text-white/50">Fixed language mode is faster.</p>
      <p className="mb-5 text-center text-sm text-white/50">Auto-Detect is slower, but best for mixed-language accuracy.</p>
      <div className="resin-tile">
        <div className="content">
          <div className="title-row">
            <div className="name">Recognition Language</div>
            <LanguageSelect value={language} onChoose={choose} />
          </div>
          <div className="status">Whisper still understands multiple languages when fixed language is selected.</div>
          <div className="status">It just may be slightly less accurate outside your main language.</div>
        </div>
      </div>
      <div className="rounded-lg bg-white/5 px-4 py-3 text-xs text-white/50">
        <div>Try both modes and keep what feels best.</div>
        <ul className="mt-1 list-disc pl-4">
          <li>Fixed language mode is faster.</li>
          <li>Auto-Detect is slower, but better for multilingual robustness.</li>
          <li>Punctuation quality improves with short pauses and clearer intonation in speech.</li>
        </ul>
      </div>
      {error && <p className="mt-2 text-sm text-red-400" data-step-error>{error}</p>}
      <StepButtons onBack={onBack} onNext={onNext} />
    </div>
  );
}
