import { useEffect, useRef } from 'react';
import { listen } from '../../shell/index.js';

// Follows a core event while the component is mounted; the newest handler always receives it.
// A registration that completes after unmount is ended at once.
export function useEventListener(event, handler) {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let mounted = true;
    let stop = null;
    listen(event, (message) => latest.current(message.payload))
      .then((unlisten) => {
        if (mounted) stop = unlisten;
        else unlisten();
      })
      .catch((error) => console.error(`Failed to listen to ${event}:`, error));
    return () => {
      mounted = false;
      if (stop) stop();
    };
  }, [event]);
}
