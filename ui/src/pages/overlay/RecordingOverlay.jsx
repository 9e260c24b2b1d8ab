import { listen } from '../../shell/index.js';
import { useEffect } from 'react';

export function RecordingOverlay() {
  useEffect(() => {
    let stop = null;
    let cancelled = false;
    listen('show-overlay', () => {})
      .then((unlisten) => (cancelled ? unlisten() : (stop = unlisten)))
      .catch((error) => console.error('[Overlay] Failed to register Vexa listeners, using postMessage fallback only:', error));
    return () => {
      cancelled = true;
      if (stop) stop();
    };
  }, []);
  return <div className="recording-overlay" role="status" aria-live="polite" aria-label="Transcribing audio" />;
}
