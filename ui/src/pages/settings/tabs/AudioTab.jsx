import { useEffect, useState } from 'react';
import { useSettingsContext } from '../settingsContext.js';
import { ToggleSwitch } from '../components/ToggleSwitch.jsx';
import { PermissionWarningTile } from '../components/PermissionWarningTile.jsx';
import { RefreshIcon } from '../../../components/icons.jsx';
import { useMicrophoneMonitor } from './useMicrophoneMonitor.js';

const DEFAULT_GATE = 28;

function useFollowed(fromSettings) {
  const [value, setValue] = useState(fromSettings);
  useEffect(() => setValue(fromSettings), [fromSettings]);
  return [value, setValue];
}

function MicrophoneTile({ microphones, selected, onSelect, refreshing, onRefresh, level, meterError }) {
  const percent = Math.round(level * 100);
  return (
    <div className="resin-tile" data-microphone-tile>
      <div className="content">
        <div className="name">Active Microphone</div>
        <div className="description">Select the source for speech transcription.</div>
        <div className="mic-meter-row">
          <span className="mic-meter-label">Input Level</span>
          <div className="mic-meter-track" role="progressbar" aria-label="Input Level" aria-valuemin={0}
            aria-valuemax={100} aria-valuenow={percent}>
            <div className="mic-meter-fill" style={{ width: `${percent}%` }} />
          </div>
        </div>
        {meterError && <div className="status mic-meter-error">{meterError}</div>}
      </div>
      <div className="flex items-center gap-2">
        <select className="dropdown" aria-label="Active Microphone" value={selected} disabled={refreshing}
          onChange={(event) => onSelect(event.target.value)}>
          <option value="default">Default Device</option>
          {microphones.map((mic) => (
            <option key={mic.name} value={mic.name}>{mic.is_default ? `${mic.name} (Default)` : mic.name}</option>
          ))}
        </select>
        <button type="button" className="resin-btn-icon" title="Refresh devices" aria-label="Refresh devices"
          onClick={onRefresh}>
          <RefreshIcon size={14} className={refreshing ? 'animate-spin' : undefined} />
        </button>
      </div>
    </div>
  );
}

export function AudioTab() {
  const {
    settings, loading, platform, microphones, missingPermissions, updateSetting, refreshDevices, refreshPermissions,
  } = useSettingsContext();
  const [microphone, setMicrophone] = useFollowed(settings?.selected_microphone || 'default');
  const [mute, setMute] = useFollowed(Boolean(settings?.mute_while_recording));
  const storedGate = settings?.silence_gate_level ?? DEFAULT_GATE;
  const [gate, setGate] = useFollowed(storedGate);
  const [saving, setSaving] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const hasPermission = !missingPermissions.includes('Microphone');
  const { micInputLevel, micMonitorError } = useMicrophoneMonitor(microphone, hasPermission);

  const refresh = async () => {
    setRefreshing(true);
    try {
      await refreshDevices();
    } finally {
      setRefreshing(false);
    }
  };
  const chooseMicrophone = (name) => {
    setMicrophone(name);
    updateSetting('selected_microphone', name === 'default' ? null : name).catch(() => {});
  };
  const changeMute = (value) => {
    setMute(value);
    updateSetting('mute_while_recording', value).catch(() => {});
  };
  const commitGate = async () => {
    if (!settings || Math.abs(storedGate - gate) < 0.001) return;
    setSaving(true);
    try {
      await updateSetting('silence_gate_level', gate);
    } catch {
      // the provider has written it to the console
    } finally {
      setSaving(false);
    }
  };

  if (loading && !settings) return <div className="resin-empty-state">Loading audio devices...</div>;

  return (
    <div className="audio-tab" data-tab="audio">
      {!hasPermission && (
        <PermissionWarningTile kind="microphone" platform={platform} missingPermissions={missingPermissions} refresh={async () => {
          await refreshPermissions();
          await refreshDevices();
        }} />
      )}
      <div className="resin-section-header">Input Devices</div>
      <MicrophoneTile microphones={microphones} selected={microphone} onSelect={chooseMicrophone}
        refreshing={refreshing} onRefresh={refresh} level={micInputLevel} meterError={micMonitorError} />

      <div className="resin-section-header">Recording Options</div>
      <div className="resin-tile">
        <div className="content">
          <div className="name">Mute While Recording</div>
          <div className="description">Silence other apps while you are talking.</div>
        </div>
        <ToggleSwitch label="Mute While Recording" checked={mute} onChange={changeMute} />
      </div>
      <div className="resin-tile" data-silence-gate>
        <div className="content">
          <div className="title-row">
            <div>
              <div className="name">Silence Gate</div>
              <div className="description">Suppresses transcription on near-silent recordings to reduce hallucinations.</div>
            </div>
            <span className="mic-meter-value" data-gate-value>{Math.round(gate)}%</span>
          </div>
          <div className="silence-gate-row">
            <span className="silence-gate-label">More sensitive</span>
            <input type="range" className="resin-range" aria-label="Silence Gate" min={0} max={100} step={1} value={gate}
              onChange={(event) => setGate(Number(event.target.value))}
              onMouseUp={commitGate} onTouchEnd={commitGate} onKeyUp={commitGate} onBlur={commitGate} />
            <span className="silence-gate-label">Stricter gate</span>
          </div>
          <div className="status" data-gate-hint>Default: 28%. Increase this if pauses produce random text.{saving && ' Saving...'}</div>
        </div>
      </div>
    </div>
  );
}
