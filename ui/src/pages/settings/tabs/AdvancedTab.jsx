import { useEffect, useRef, useState } from 'react';
import { useSettingsContext } from '../settingsContext.js';
import { ToggleSwitch } from '../components/ToggleSwitch.jsx';
import { Tile } from '../../../components/Tile.jsx';

const LOG_LEVELS = [['error', 'Error'], ['warn', 'Warn'], ['info', 'Info'], ['debug', 'Debug']];

function useFollowed(fromSettings) {
  const [value, setValue] = useState(fromSettings);
  useEffect(() => setValue(fromSettings), [fromSettings]);
  return [value, setValue];
}

// A text field sent on every keystroke. The replies and "settings-changed" echoes of earlier
// keystrokes arrive while the user types on: the field never takes back a text it sent itself,
// only a value that came from elsewhere.
function useTypedSetting(fromSettings) {
  const [value, setValue] = useState(fromSettings);
  const sent = useRef(new Set());
  useEffect(() => {
    if (sent.current.has(fromSettings)) return;
    sent.current.clear();
    setValue(fromSettings);
  }, [fromSettings]);
  const type = (text) => {
    sent.current.add(text);
    setValue(text);
  };
  return [value, type];
}

export function AdvancedTab() {
  const { settings, loading, updateSetting } = useSettingsContext();
  const [modelPath, typeModelPath] = useTypedSetting(settings?.model_path ?? '');
  const [loggingLevel, setLoggingLevel] = useFollowed(settings?.logging_level || 'info');
  const [retention, setRetention] = useFollowed(settings?.history_retention_days || 30);
  const contextAwareness = Boolean(settings?.context_awareness_enabled);

  const send = (key, value, failureLine) => updateSetting(key, value).catch((failure) => console.error(failureLine, failure));

  const changeRetention = (text) => {
    const days = Number.parseInt(text, 10);
    if (!(days >= 1)) return;
    setRetention(days);
    send('history_retention_days', days, 'Failed to update history retention days:');
  };

  if (loading && !settings) return <div className="resin-empty-state">Loading...</div>;

  return (
    <div className="advanced-tab" data-tab="advanced">
      <div className="resin-section-header">Advanced Paths &amp; Logs</div>
      <Tile name="Model Path" description="Custom filesystem path for GGUF/Bin models.">
        <input className="resin-input w-56 shrink-0" aria-label="Model Path" placeholder="Leave empty for default"
          value={modelPath} onChange={(event) => {
            typeModelPath(event.target.value);
            send('model_path', event.target.value || null, 'Failed to update model path:');
          }} />
      </Tile>
      <Tile name="Logging Verbosity" description="Level of detail in console logs.">
        <select className="dropdown" aria-label="Logging Verbosity" value={loggingLevel} onChange={(event) => {
          setLoggingLevel(event.target.value);
          send('logging_level', event.target.value, 'Failed to update logging level:');
        }}>
          {LOG_LEVELS.map(([value, label]) => <option key={value} value={value}>{label}</option>)}
        </select>
      </Tile>
      <Tile name="History Retention" description="Automatic cleanup period for database.">
        <div className="flex items-center gap-2">
          <input type="number" min={1} className="resin-input w-20 shrink-0" aria-label="History Retention" value={retention}
            onChange={(event) => changeRetention(event.target.value)} />
          <span className="text-xs text-white/50">days</span>
        </div>
      </Tile>
      <div className="resin-section-header">System Intelligence</div>
      <Tile name="Context Awareness" description="Coming soon.">
        <ToggleSwitch label="Context Awareness" checked={contextAwareness} disabled onChange={() => {}} />
      </Tile>
    </div>
  );
}
