import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { CheckIcon, CrossIcon } from '../../../components/icons.jsx';
import { PERMISSION_MEMBERS, keyAccessState, permissionMember, runPermissionGrant } from '../../settings/components/permissionGrant.js';
import { StepButtons } from './StepButtons.jsx';
import { checksKeyAccess } from '../../../design/platform.js';

const GRANTS = {
  microphone: { ...PERMISSION_MEMBERS.microphone, openFailure: 'Failed to open Microphone settings' },
  accessibility: { ...PERMISSION_MEMBERS.accessibility, openFailure: 'Failed to open System Preferences' },
};

// What each desktop needs, in its own words. Linux has no permission switches: the tiles show
// whether the sound server and the X server are reachable, and "Recheck" reads them again.
const STEP_TEXTS = {
  linux: {
    intro: ['Corvane records through the sound server and types through the X server.', 'Both are checked here.'],
    microphone: 'Required to capture your voice: Corvane records through the sound server (PulseAudio or PipeWire).',
    keyAccess: { name: 'Keys & Paste', description: 'Required to detect hotkeys and paste text: Corvane sends keys through the X server (X11 or XWayland).' },
    hint: 'If you fix something and the check doesn\'t update, click "Recheck".',
    grants: false,
  },
  // Wayland: the desktop decides whether Corvane may send the paste keys; the tile says how it stands
  // and asks the desktop here where it asks the user.
  wayland: {
    intro: ['Corvane records through the sound server and pastes with keys sent through your desktop.', 'Both are checked here.'],
    keyAccess: {
      granted: 'Required to paste text: the desktop lets Corvane send the paste keys (virtual keyboard or remote desktop portal).',
      not_asked: 'Required to paste text: Corvane sends Ctrl+V or Shift+Insert through the desktop\'s remote desktop portal. Allow it here, or the desktop asks at the first paste.',
      refused: 'The desktop refused Corvane\'s request to send keys: dictated text stays on the clipboard for Ctrl+V. Ask again to answer the desktop\'s dialog anew.',
      not_offered: 'This desktop offers no way to send keys (no virtual keyboard with wtype, no remote desktop portal): dictated text stays on the clipboard for Ctrl+V.',
    },
    askLabels: { not_asked: 'Allow', refused: 'Ask Again' },
  },
  other: {
    intro: ['Give permission to use the microphone and accessibility', 'to let the app work fully.'],
    microphone: 'Required to capture your voice for transcription.',
    keyAccess: { name: 'Accessibility', description: 'Required to detect hotkeys globally.' },
    hint: 'If you grant permissions and the check doesn\'t update, click "Recheck". On macOS, always run the app from /Applications.',
    grants: true,
  },
};

function PermissionTile({ name, description, granted, busy, buttonLabel, onGrant, kind, busyLabel = 'Opening...' }) {
  return (
    <div className={granted ? 'resin-tile' : 'resin-tile border-red-500/60'} data-permission-tile={kind}>
      <span className={granted
        ? 'mr-3 flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-green-500/20 text-green-400'
        : 'mr-3 flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-red-500/20 text-red-400'}
        data-status={granted ? 'granted' : 'missing'}>
        {granted ? <CheckIcon size={12} /> : <CrossIcon size={12} />}
      </span>
      <div className="content">
        <div className="name">{name}</div>
        <div className="description">{description}</div>
      </div>
      {!granted && buttonLabel && (
        <button type="button" className="resin-btn secondary" disabled={busy} onClick={onGrant}>{busy ? busyLabel : buttonLabel}</button>
      )}
    </div>
  );
}

export function PermissionsStep({ onNext, onBack }) {
  const [platform, setPlatform] = useState('');
  const [missing, setMissing] = useState([]);
  const [checking, setChecking] = useState(true);
  const [busy, setBusy] = useState({ microphone: false, accessibility: false, install: false });
  const [error, setError] = useState(null);

  const check = useCallback(async () => {
    setChecking(true);
    setError(null);
    try {
      setPlatform(await invoke('get_platform'));
      setMissing(await invoke('check_permissions'));
    } catch (failure) {
      console.error('Failed to check permissions:', failure);
      setError('Failed to check permissions');
    } finally {
      setChecking(false);
    }
  }, []);
  useEffect(() => {
    check();
  }, [check]);

  const setBusyFlag = (kind, value) => setBusy((current) => ({ ...current, [kind]: value }));
  const grant = async (kind) => {
    setBusyFlag(kind, true);
    const failure = await runPermissionGrant({
      member: GRANTS[kind], invoke, currentMissing: missing, refresh: check, onPoll: setMissing,
      refreshWhenGranted: kind === 'microphone' ? check : () => {},
    });
    if (failure) setError(failure);
    setBusyFlag(kind, false);
  };
  const openApplications = async () => {
    setBusyFlag('install', true);
    try {
      await invoke('open_applications_folder');
    } catch (failure) {
      console.error('Failed to open /Applications:', failure);
      setError('Failed to open /Applications');
    } finally {
      setBusyFlag('install', false);
    }
  };

  const isMac = platform === 'macos';
  const texts = platform === 'linux' ? STEP_TEXTS.linux : STEP_TEXTS.other;
  const grantLabel = texts.grants ? 'Grant Access' : null;
  const keys = platform === 'linux' ? keyAccessState(missing) : null;
  const intro = keys ? STEP_TEXTS.wayland.intro : texts.intro;
  const askKeys = async () => {
    setBusyFlag('accessibility', true);
    const failure = await runPermissionGrant({
      member: permissionMember('accessibility', platform, missing), invoke, currentMissing: missing, refresh: check,
      onPoll: setMissing, refreshWhenGranted: () => {},
    });
    setError(failure);
    setBusyFlag('accessibility', false);
  };
  const canContinue = !isMac || !['InstallToApplications', 'Microphone', 'Accessibility'].some((p) => missing.includes(p));
  return (
    <div className="flex w-full max-w-lg flex-col" data-step="permissions">
      <h2 className="text-center text-2xl font-bold">Grant Permissions</h2>
      <p className="mt-1 mb-5 text-center text-sm text-white/50">{intro[0]}<br />{intro[1]}</p>
      {isMac && missing.includes('InstallToApplications') && (
        <PermissionTile kind="install" name="Install Path" granted={false} busy={busy.install} buttonLabel="Open /Applications"
          description="Run Corvane from /Applications/Corvane.app. Running from DMG/translocation can break macOS permission recheck."
          onGrant={openApplications} />
      )}
      <PermissionTile kind="microphone" name="Microphone Access" description={texts.microphone}
        granted={!missing.includes('Microphone')} busy={busy.microphone} buttonLabel={grantLabel} onGrant={() => grant('microphone')} />
      {keys && (
        <PermissionTile kind="accessibility" name={texts.keyAccess.name}
          description={STEP_TEXTS.wayland.keyAccess[keys] ?? STEP_TEXTS.wayland.keyAccess.not_offered}
          granted={keys === 'granted'} busy={busy.accessibility} buttonLabel={STEP_TEXTS.wayland.askLabels[keys] ?? null}
          busyLabel="Asking..." onGrant={askKeys} />
      )}
      {checksKeyAccess(platform) && !keys && (
        <PermissionTile kind="accessibility" name={texts.keyAccess.name} description={texts.keyAccess.description}
          granted={!missing.includes('Accessibility')} busy={busy.accessibility} buttonLabel={grantLabel}
          onGrant={() => grant('accessibility')} />
      )}
      <p className="mt-3 text-xs text-white/40">{texts.hint}</p>
      {error && <p className="mt-2 text-sm text-red-400" data-step-error>{error}</p>}
      <StepButtons onBack={onBack} onNext={onNext} nextDisabled={!canContinue} middle={(
        <button type="button" className="resin-btn secondary" disabled={checking} onClick={check}>{checking ? 'Checking...' : 'Recheck'}</button>
      )} />
    </div>
  );
}
