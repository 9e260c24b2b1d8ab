import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { useSettingsContext } from '../settingsContext.js';
import { useHotkeyCapture } from '../../../hotkey/useHotkeyCapture.js';
import { HotkeyInUseNotice } from '../../../hotkey/HotkeyInUseNotice.jsx';
import { DesktopBindingNotice } from '../../../hotkey/DesktopBindingNotice.jsx';
import { shownHotkey } from '../../../hotkey/desktopBinding.js';
import { cancelKeyLabel, keyNaming } from '../../../hotkey/hotkeyTokens.js';
import { checksKeyAccess } from '../../../design/platform.js';
import { ToggleSwitch } from '../components/ToggleSwitch.jsx';
import { PermissionWarningTile } from '../components/PermissionWarningTile.jsx';
import { ResetIcon } from '../../../components/icons.jsx';
import { Tile } from '../../../components/Tile.jsx';
import {
  PASTE_STRATEGIES, POST_PASTE_ACTIONS, RECORDING_MODES, autostartFromSystem, pasteExplanation,
  postPasteExplanation, recordingModeOf,
} from './generalOptions.js';

// A local value that follows the settings record and is shown at once when the user changes it.
function useLocalSetting(fromSettings) {
  const [value, setValue] = useState(fromSettings);
  useEffect(() => {
    setValue((current) => (current === fromSettings ? current : fromSettings));
  }, [fromSettings]);
  return [value, setValue];
}

function useAutostart(settings, platform, updateSetting) {
  const fromSystem = autostartFromSystem(platform);
  // The stored setting is the first state even where the system's login item decides: the query
  // then corrects it, so a tab that mounts does not flash from off to on.
  const [enabled, setEnabled] = useLocalSetting(Boolean(settings?.autostart));
  const querySequence = useRef(0);

  const query = useCallback(async () => {
    const sequence = ++querySequence.current;
    try {
      const reply = await invoke('get_autostart_enabled');
      if (sequence === querySequence.current) setEnabled(Boolean(reply));
    } catch (error) {
      if (sequence === querySequence.current) console.warn('Failed to query OS autostart state:', error);
    }
  }, [setEnabled]);

  useEffect(() => {
    if (fromSystem) query();
  }, [fromSystem, query]);

  const change = async (next) => {
    const previous = enabled;
    setEnabled(next);
    try {
      await updateSetting('autostart', next);
    } catch (error) {
      console.error('Failed to update autostart:', error);
      setEnabled(previous);
    }
    if (fromSystem) query();
  };
  return [enabled, change];
}

function UpdateSection({ updaterState, isPortable, checkUpdates, onCheckUpdates, checkForUpdatesNow, installUpdateNow }) {
  const { currentVersion, availableUpdate, updateStatus, updateProgress, isCheckingUpdate } = updaterState;
  const versionLine = <div className="status">Current version: {currentVersion ?? 'loading...'}</div>;
  if (isPortable) {
    return (
      <Tile name="Updates" extra={versionLine}
        description="Portable builds are updated manually. Download a newer ZIP package when a new version is available." />
    );
  }
  return (
    <Tile name="Check for updates" description="Notify when new versions are available." extra={(
      <>
        <div className="mt-3 flex items-center gap-3">
          <button type="button" className="resin-btn secondary" disabled={isCheckingUpdate} onClick={checkForUpdatesNow}>
            {isCheckingUpdate ? 'Checking...' : 'Check now'}
          </button>
          {availableUpdate?.version && (
            <button type="button" className="resin-btn" disabled={isCheckingUpdate} onClick={installUpdateNow}>
              {isCheckingUpdate ? 'Installing...' : 'Install now'}
            </button>
          )}
          {updateProgress !== null && <span className="text-xs text-white/50" data-update-progress>{updateProgress}%</span>}
        </div>
        {versionLine}
        {availableUpdate?.version && <div className="status">Available version: {availableUpdate.version}</div>}
        {updateStatus !== null && <div className="status" data-update-status>{updateStatus}</div>}
      </>
    )}>
      <ToggleSwitch label="Check for updates" checked={checkUpdates} onChange={onCheckUpdates} />
    </Tile>
  );
}

function HotkeySection({ platform, missingPermissions, refreshPermissions, hotkey }) {
  const display = hotkey.isRecording
    ? hotkey.formatKeyCombination(hotkey.recordedKeys)
    : shownHotkey(hotkey.bindingStatus, hotkey.formatHotkeyForDisplay(hotkey.currentHotkey));
  return (
    <>
      <div className="resin-section-header">Hotkey Bindings</div>
      {checksKeyAccess(platform) && missingPermissions.includes('Accessibility') && (
        <PermissionWarningTile kind="accessibility" platform={platform} missingPermissions={missingPermissions}
          refresh={refreshPermissions} />
      )}
      <Tile name="Recording Hotkey" description="Global shortcut to control transcription.">
        <div className="flex items-center gap-2">
          {!hotkey.isRecording && (
            <button type="button" className="resin-btn-icon" title="Reset to default" aria-label="Reset to default"
              onClick={hotkey.handleResetHotkey}>
              <ResetIcon size={14} />
            </button>
          )}
          <div ref={hotkey.hotkeyRef} className={hotkey.isRecording ? 'resin-hotkey-display recording' : 'resin-hotkey-display'}
            data-hotkey-display onClick={() => !hotkey.isRecording && hotkey.startRecording()}>
            {display}
          </div>
        </div>
      </Tile>
      {!hotkey.isRecording && (
        <>
          <HotkeyInUseNotice status={hotkey.refusal?.status ?? hotkey.bindingStatus}
            hotkeyLabel={hotkey.formatHotkeyForDisplay(hotkey.refusal?.hotkey ?? hotkey.currentHotkey)} />
          <DesktopBindingNotice status={hotkey.bindingStatus} />
        </>
      )}
      <p className="text-xs" data-hotkey-tip>
        <strong>Tip:</strong> Press <span className="font-mono">{cancelKeyLabel(keyNaming(platform))}</span> at any time to discard and cancel the current recording.
      </p>
    </>
  );
}

function SelectTile({ name, description, options, value, onChange, explanation, disabled, dimmed }) {
  return (
    <div className={dimmed ? 'resin-tile opacity-40 grayscale' : 'resin-tile'} data-select-tile={name}>
      <div className="content">
        <div className="title-row">
          <div>
            <div className="name">{name}</div>
            <div className="description">{description}</div>
          </div>
          <select className="dropdown" aria-label={name} value={value} disabled={disabled}
            onChange={(event) => onChange(event.target.value)}>
            {options.map((option) => <option key={option.value} value={option.value}>{option.label}</option>)}
          </select>
        </div>
        <div className="mt-3 rounded-lg bg-white/5 px-3 py-2 text-xs text-white/50">{explanation}</div>
      </div>
    </div>
  );
}

export function GeneralTab() {
  const {
    settings, loading, platform, isPortable, missingPermissions, updaterState, updateSetting, refreshPermissions,
    checkForUpdatesNow, installUpdateNow,
  } = useSettingsContext();
  const hotkey = useHotkeyCapture({ platform, invokeFn: invoke });
  const [autostart, changeAutostart] = useAutostart(settings, platform, updateSetting);
  const [startHidden, setStartHidden] = useLocalSetting(Boolean(settings?.start_hidden));
  const [checkUpdates, setCheckUpdates] = useLocalSetting(settings?.check_updates ?? true);
  const [recordingMode, setRecordingMode] = useLocalSetting(recordingModeOf(settings?.recording_mode));
  const [pasteMethod, setPasteMethod] = useLocalSetting(settings?.paste_method || 'smart');
  const [clipboardHandling, setClipboardHandling] = useLocalSetting(settings?.clipboard_handling || 'dont_modify');
  const { syncFromSettingsHotkey, currentHotkey } = hotkey;
  const settingsHotkey = settings?.hotkey;

  useEffect(() => {
    if (typeof settingsHotkey === 'string' && settingsHotkey !== currentHotkey) syncFromSettingsHotkey(settingsHotkey);
    // Follows the record only; a change made here reaches the record through the core.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settingsHotkey, syncFromSettingsHotkey]);

  // Shows the new value at once; a refused change returns the control to what the core keeps.
  const changeWith = (setLocal, previous, next, send, failureText) => {
    setLocal(next);
    send(next).catch((error) => {
      if (failureText) console.error(failureText, error);
      setLocal(previous);
    });
  };

  if (loading && !settings) return <div className="resin-empty-state">Loading...</div>;

  return (
    <div className="general-tab" data-tab="general">
      <div className="resin-section-header">Startup &amp; Behavior</div>
      <Tile name="Auto-start on login" description="Launch Corvane when you log in to the system." extra={isPortable && (
        <div className="status">Portable mode note: if you move this folder later, launching Corvane once from the new location will refresh the login shortcut automatically.</div>
      )}>
        <ToggleSwitch label="Auto-start on login" checked={autostart} onChange={changeAutostart} />
      </Tile>
      <Tile name="Start hidden" description="Start minimized to system tray.">
        <ToggleSwitch label="Start hidden" checked={startHidden} onChange={(next) => changeWith(setStartHidden, startHidden,
          next, (value) => updateSetting('start_hidden', value), 'Failed to update start hidden:')} />
      </Tile>
      <UpdateSection updaterState={updaterState} isPortable={isPortable} checkUpdates={checkUpdates}
        checkForUpdatesNow={checkForUpdatesNow} installUpdateNow={installUpdateNow}
        onCheckUpdates={(next) => changeWith(setCheckUpdates, checkUpdates, next,
          (value) => updateSetting('check_updates', value), 'Failed to update check updates:')} />

      <HotkeySection platform={platform} missingPermissions={missingPermissions} refreshPermissions={refreshPermissions}
        hotkey={hotkey} />

      <div className="resin-section-header">Recording Mode</div>
      {RECORDING_MODES.map((mode) => (
        <div key={mode.value} className={recordingMode === mode.value ? 'resin-tile no-drag active' : 'resin-tile no-drag'}
          role="radio" aria-checked={recordingMode === mode.value} tabIndex={0} data-mode={mode.value}
          onClick={() => recordingMode !== mode.value && changeWith(setRecordingMode, recordingMode, mode.value,
            (value) => invoke('change_recording_mode', { mode: value }), 'Failed to change recording mode:')}>
          <div className="radio-dot" />
          <div className="content">
            <div className="name">{mode.title}</div>
            <div className="description">{mode.description}</div>
          </div>
        </div>
      ))}

      <div className="resin-section-header">Clipboard &amp; Paste</div>
      <SelectTile name="Paste Strategy" description="Choose how the app injects text into other windows."
        options={PASTE_STRATEGIES} value={pasteMethod} explanation={pasteExplanation(pasteMethod)}
        onChange={(next) => changeWith(setPasteMethod, pasteMethod, next, (value) => updateSetting('paste_method', value))} />
      <SelectTile name="Post-Paste Action" description="Clipboard state after auto-pasting the text."
        options={POST_PASTE_ACTIONS} value={clipboardHandling} explanation={postPasteExplanation(clipboardHandling)}
        disabled={pasteMethod === 'none'} dimmed={pasteMethod === 'none'}
        onChange={(next) => changeWith(setClipboardHandling, clipboardHandling, next,
          (value) => updateSetting('clipboard_handling', value))} />

      {hotkey.error && (
        <div className="mt-4 rounded-lg border border-red-500/40 bg-red-500/10 px-4 py-3 text-sm text-red-300" role="alert">
          {hotkey.error}
        </div>
      )}
    </div>
  );
}
