import { useEffect, useRef, useState } from 'react';
import { getCurrentWindow } from '../../../shell/index.js';
import { createMeterState, METER, meterFrame, resolveMonitorDeviceId } from './micMeterMath.js';

const UNAVAILABLE = 'Live microphone meter is not available on this system.';
const START_FAILED = 'Microphone monitor unavailable. Check permission and selected device.';

// Everything one meter run holds open; release() may be called any number of times.
function createRun() {
  return {
    stream: null, context: null, source: null, analyser: null, frame: null,
    release() {
      if (this.frame !== null) cancelAnimationFrame(this.frame);
      this.frame = null;
      this.source?.disconnect();
      this.analyser?.disconnect();
      this.stream?.getTracks().forEach((track) => track.stop());
      this.context?.close().catch(() => {});
      this.source = null;
      this.analyser = null;
      this.stream = null;
      this.context = null;
    },
  };
}

async function listInputs() {
  try {
    return await navigator.mediaDevices.enumerateDevices();
  } catch {
    return [];
  }
}

function useWindowActive() {
  const [focused, setFocused] = useState(true);
  const [visible, setVisible] = useState(() => document.visibilityState === 'visible');
  useEffect(() => {
    let mounted = true;
    let stop = null;
    const appWindow = getCurrentWindow();
    appWindow.isFocused().then((value) => mounted && setFocused(Boolean(value))).catch(() => {});
    appWindow.onFocusChanged(({ payload }) => setFocused(Boolean(payload)))
      .then((unlisten) => (mounted ? (stop = unlisten) : unlisten()))
      .catch(() => {});
    const onVisibility = () => setVisible(document.visibilityState === 'visible');
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      mounted = false;
      stop?.();
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);
  return focused && visible;
}

// Live input level of the chosen microphone, measured by the page's own capture. The capture is open
// only while the permission is granted and the window is focused and visible; it is released when the
// device changes, when any of those stops holding and when the component unmounts.
export function useMicrophoneMonitor(selectedMicrophone, hasMicrophonePermission) {
  const [level, setLevel] = useState(0);
  const [error, setError] = useState(null);
  const active = useWindowActive();
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    const run = createRun();
    setLevel(0);
    setError(null);
    if (!(hasMicrophonePermission && active)) return undefined;
    if (!navigator.mediaDevices?.getUserMedia) {
      setError(UNAVAILABLE);
      return undefined;
    }
    (async () => {
      const deviceId = resolveMonitorDeviceId(selectedMicrophone, await listInputs());
      if (!current()) return;
      const audio = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
      if (deviceId) audio.deviceId = { exact: deviceId };
      run.stream = await navigator.mediaDevices.getUserMedia({ audio });
      if (!current()) return run.release();
      run.context = new AudioContext();
      if (run.context.state === 'suspended') await run.context.resume().catch(() => {});
      if (!current()) return run.release();
      run.source = run.context.createMediaStreamSource(run.stream);
      run.analyser = run.context.createAnalyser();
      run.analyser.fftSize = METER.fftSize;
      run.analyser.smoothingTimeConstant = METER.smoothing;
      run.source.connect(run.analyser);
      const bytes = new Uint8Array(METER.fftSize);
      const state = createMeterState();
      const tick = () => {
        if (!current() || !run.analyser) return;
        run.analyser.getByteTimeDomainData(bytes);
        setLevel(meterFrame(state, bytes));
        run.frame = requestAnimationFrame(tick);
      };
      run.frame = requestAnimationFrame(tick);
      return undefined;
    })().catch((failure) => {
      run.release();
      if (!current()) return;
      console.error('Failed to start microphone monitor:', failure);
      setError(START_FAILED);
    });
    return () => {
      generation.current += 1;
      run.release();
      setLevel(0);
    };
  }, [selectedMicrophone, hasMicrophonePermission, active]);

  return { micInputLevel: level, micMonitorError: error };
}
