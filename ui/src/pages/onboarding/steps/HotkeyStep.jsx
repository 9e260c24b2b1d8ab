import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { useEventListener } from '../../settings/useEventListener.js';
import { formatHotkeyForDisplay, formatKeyCombination, keyCodeToToken, keyNaming } from '../../../hotkey/hotkeyTokens.js';
import { hotkeyMatchesEvent } from '../../../hotkey/hotkeyTest.js';
import { bindingUnavailable, useBindingStatus } from '../../../hotkey/useBindingStatus.js';
import { HotkeyInUseNotice } from '../../../hotkey/HotkeyInUseNotice.jsx';
import { DesktopBindingNotice } from '../../../hotkey/DesktopBindingNotice.jsx';
import { pageKeysCount, shownHotkey } from '../../../hotkey/desktopBinding.js';
import { ErrorBox } from '../../../components/Tile.jsx';
import { StepBody } from './StepBody.jsx';
import { StepButtons } from './StepButtons.jsx';

// The line under the heading: "set" only where something delivers the hotkey or may do so.
function introText(status) {
  if (bindingUnavailable(status)) return 'This hotkey does not work yet. Choose another key below.';
  switch (status?.state) {
    case 'pending': return 'Accept the desktop\'s prompt for the hotkey, then test it below.';
    case 'refused': return 'The desktop did not take the hotkey: see below.';
    case 'commands': return 'Bind the hotkey in the desktop\'s keyboard settings, then test it below.';
    default: return 'The default hotkey is set. Test it or change it below.';
  }
}

function useHotkeyRecording({ naming, onFinish }) {
  const [recording, setRecording] = useState(false);
  const [recorded, setRecorded] = useState([]);
  const recordingRef = useRef(false);
  const tokens = useRef([]);
  const pressed = useRef(new Set());
  const finishRef = useRef(onFinish);
  finishRef.current = onFinish;

  const stop = useCallback((keys) => {
    if (!recordingRef.current) return;
    recordingRef.current = false;
    pressed.current = new Set();
    setRecording(false);
    finishRef.current(keys);
  }, []);

  const start = useCallback(() => {
    tokens.current = [];
    pressed.current = new Set();
    setRecorded([]);
    recordingRef.current = true;
    setRecording(true);
  }, []);

  useEffect(() => {
    if (!recording) return undefined;
    const onKeyDown = (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.code === 'Escape') return stop([]);
      const token = keyCodeToToken(event.code, event.key, naming);
      pressed.current.add(token);
      if (!tokens.current.includes(token)) {
        tokens.current = [...tokens.current, token];
        setRecorded(tokens.current);
      }
      return undefined;
    };
    const onKeyUp = (event) => {
      event.preventDefault();
      event.stopPropagation();
      pressed.current.delete(keyCodeToToken(event.code, event.key, naming));
      if (pressed.current.size === 0 && tokens.current.length > 0) stop(tokens.current);
    };
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, [recording, naming, stop]);

  return { recording, recorded, start, recordingRef };
}

export function HotkeyStep({ initialHotkey, onNext, onBack }) {
  const [hotkey, setHotkey] = useState(initialHotkey ?? '');
  const [platform, setPlatform] = useState('windows');
  const [detected, setDetected] = useState('idle');
  const [verified, setVerified] = useState(false);
  const [error, setError] = useState(null);
  const naming = keyNaming(platform);
  const registration = useBindingStatus(invoke);
  const pageKeysTest = pageKeysCount(registration.status);

  const resume = async (showFailure, changed = false) => {
    try {
      await invoke('resume_binding');
    } catch (failure) {
      console.error('Failed to resume binding', failure);
      if (showFailure) setError('Failed to resume hotkey registration.');
    }
    await registration.refresh({ changed });
  };

  const finish = async (keys) => {
    let changed = false;
    if (keys.length > 0) {
      const binding = keys.join('+');
      try {
        const reply = await invoke('change_binding', { newBinding: binding });
        if (reply?.success) {
          setHotkey(reply.binding?.current_binding || binding);
          setError(null);
          setDetected('idle');
          setVerified(false);
          changed = true;
        } else {
          setError(reply?.error || 'Failed to save hotkey');
        }
      } catch (failure) {
        console.error('Failed to save hotkey', failure);
        setError('Failed to save hotkey');
      }
    }
    await resume(true, changed);
  };
  const capture = useHotkeyRecording({ naming, onFinish: finish });

  useEffect(() => {
    let mounted = true;
    invoke('get_platform').catch(() => 'windows').then((reply) => mounted && setPlatform(reply));
    return () => { mounted = false; };
  }, []);

  useEventListener('hotkey-pressed', (kind) => {
    if (kind !== 'start' && kind !== 'stop') return;
    setDetected(kind);
    setVerified(true);
  });

  // Keys pressed inside the page pass the test only where this program registered them itself:
  // not where the registration failed, nor where the desktop binds them or nothing does.
  useEffect(() => {
    if (capture.recording || !pageKeysTest) return undefined;
    const onKeyDown = (event) => {
      if (!hotkeyMatchesEvent(hotkey, event)) return;
      setDetected('start');
      setVerified(true);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [capture.recording, hotkey, pageKeysTest]);

  const startRecording = async () => {
    if (capture.recordingRef.current) return;
    try {
      await invoke('suspend_binding');
    } catch (failure) {
      console.error('Failed to suspend binding', failure);
      setError('Failed to pause active hotkey while recording a new one.');
      return;
    }
    setError(null);
    capture.start();
  };

  // Leaving the step during a recording must not leave the core's hotkey suspended.
  const leave = (move) => () => {
    if (capture.recordingRef.current) {
      capture.recordingRef.current = false;
      resume(false);
    }
    move();
  };

  return (
    <div className="flex w-full max-w-lg flex-col" data-step="hotkey">
      <h2 className="shrink-0 text-center text-2xl font-bold">Test Your Hotkey</h2>
      <p className="mt-1 mb-3 shrink-0 text-center text-sm text-white/50" data-hotkey-intro>
        {introText(registration.status)}
      </p>
      <StepBody>
        <div className="resin-tile">
          <div className="content">
            <div className="name">Recording Hotkey</div>
            <div className="description">Global shortcut to start dictation.</div>
          </div>
          <div className={capture.recording ? 'resin-hotkey-display recording' : 'resin-hotkey-display'} data-hotkey-display
            onClick={() => !capture.recording && startRecording()}>
            {capture.recording ? formatKeyCombination(capture.recorded, naming)
              : shownHotkey(registration.status, formatHotkeyForDisplay(hotkey, naming))}
          </div>
        </div>
        {!capture.recording && <HotkeyInUseNotice status={registration.status} hotkeyLabel={formatHotkeyForDisplay(hotkey, naming)} />}
        {!capture.recording && <DesktopBindingNotice status={registration.status} />}
        <div className="rounded-lg bg-white/5 px-4 py-3 text-center text-sm" data-hotkey-test>
          {verified ? (
            <>
              <div className="font-semibold text-green-400">Works perfectly! You are ready to go.</div>
              <div className="text-xs text-white/50">Detected: {detected === 'start' ? 'Start Recording' : 'Stop Recording'}</div>
            </>
          ) : (
            <>
              <div>Press the hotkey now to verify it works.</div>
              <div className="text-xs text-white/50">Click on the hotkey above to change it.</div>
            </>
          )}
        </div>
        {error && <div className="mt-3"><ErrorBox>{error}</ErrorBox></div>}
      </StepBody>
      <StepButtons onBack={leave(onBack)} onNext={leave(onNext)} />
    </div>
  );
}
