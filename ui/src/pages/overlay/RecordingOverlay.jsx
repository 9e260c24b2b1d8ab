import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen } from '../../shell/index.js';
import { BAR_COUNT, barHeight, fiveLevels, levelsDiffer, smoothLevels } from './overlayLevels.js';


const COPIED_HIDE_DELAY_MS = 2000;
const ZERO_LEVELS = Array(BAR_COUNT).fill(0);

function accessibleLabel(state) {
  if (state === 'recording') return 'Recording in progress';
  if (state === 'copied') return 'Copied to clipboard';
  return 'Transcribing audio';
}

function OverlayContent({ state, levels }) {
  if (state === 'recording') {
    return (
      <div className="bars-container" role="img" aria-label="Audio level indicator">
        {levels.map((level, i) => (
          <div key={i} className="bar" aria-hidden="true"
            style={{ height: `${barHeight(level)}px`, backgroundColor: '#ffffff', width: '4px', opacity: 1 }} />
        ))}
      </div>
    );
  }
  if (state === 'transcribing') return <div className="transcribing-text" role="status">...</div>;
  if (state === 'copied') {
    // White on the black pill: the overlay sets no text colour of its own.
    return (
      <svg viewBox="0 0 24 24" width="24" height="24" fill="none" aria-hidden="true" data-copied-check>
        <path d="M20 6L9 17L4 12" stroke="#ffffff" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    );
  }
  return null;
}

// Follows the level events at most once per animation frame.
function useLevelBars() {
  const [levels, setLevels] = useState(ZERO_LEVELS);
  const drawn = useRef(ZERO_LEVELS);
  const smoothed = useRef(ZERO_LEVELS);
  const pending = useRef(null);
  const frame = useRef(null);

  const cancelFrame = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  }, []);

  const onLevels = useCallback((payload) => {
    smoothed.current = smoothLevels(smoothed.current, fiveLevels(payload));
    pending.current = smoothed.current;
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const next = pending.current;
      pending.current = null;
      if (next && levelsDiffer(drawn.current, next)) {
        drawn.current = next;
        setLevels(next);
      }
    });
  }, []);

  return { levels, onLevels, cancelFrame };
}

export function RecordingOverlay() {
  const [visible, setVisible] = useState(false);
  const [state, setState] = useState('recording');
  const { levels, onLevels, cancelFrame } = useLevelBars();

  const show = useCallback((next) => {
    setState(next);
    setVisible(true);
  }, []);
  const hide = useCallback(() => {
    setVisible(false);
    cancelFrame();
  }, [cancelFrame]);

  useEffect(() => {
    console.log('[Overlay] Component mounted, setting up event listeners');
    const onMessage = (event) => {
      const data = event.data;
      if (!data || typeof data !== 'object') return;
      if (data.type === 'overlay-show' && data.payload) {
        console.log('[Overlay] Received postMessage show:', data.payload);
        show(data.payload);
      } else if (data.type === 'overlay-hide') {
        console.log('[Overlay] Received postMessage hide');
        hide();
      }
    };
    window.addEventListener('message', onMessage);
    console.log('[Overlay] postMessage listener registered');

    let mounted = true;
    const stops = [];
    // A subscription that completes after unmount is ended at once.
    const keep = (unlisten) => (mounted ? stops.push(unlisten) : unlisten());
    (async () => {
      keep(await listen('show-overlay', ({ payload }) => {
        console.log('[Overlay] Received Vexa show-overlay event:', payload);
        show(payload);
      }));
      keep(await listen('hide-overlay', () => {
        console.log('[Overlay] Received Vexa hide-overlay event');
        hide();
      }));
      keep(await listen('mic-level', ({ payload }) => onLevels(payload)));
      console.log('[Overlay] Vexa event listeners registered successfully');
    })().catch((error) => console.error('[Overlay] Failed to register Vexa listeners, using postMessage fallback only:', error));

    return () => {
      mounted = false;
      window.removeEventListener('message', onMessage);
      console.log('[Overlay] Cleaning up Vexa event listeners');
      stops.splice(0).forEach((stop) => stop());
      cancelFrame();
    };
  }, [show, hide, onLevels, cancelFrame]);

  useEffect(() => {
    console.log('[Overlay] Visibility changed:', visible, 'State:', state);
  }, [visible, state]);

  useEffect(() => {
    if (state !== 'copied') return undefined;
    const timer = setTimeout(() => {
      console.log('[Overlay] Auto-hiding copied notification');
      invoke('hide_overlay').catch((error) => console.error('[Overlay] Failed to auto-hide overlay:', error));
    }, COPIED_HIDE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [state]);

  return (
    <div className={visible ? 'recording-overlay fade-in' : 'recording-overlay'} role="status" aria-live="polite"
      aria-label={accessibleLabel(state)}>
      <div className="overlay-middle">
        <OverlayContent state={state} levels={levels} />
      </div>
    </div>
  );
}
