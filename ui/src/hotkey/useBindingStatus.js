import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../shell/index.js';

// What the core's latest registration of the hotkey came to ("get_binding_status"): a
// registration that another program refused is "in_use", any other refusal "failed". Read at
// mount and again after every change, reset or resume of the hotkey, and followed as the desktop
// answers ("hotkey-binding-changed").
export function useBindingStatus(invokeFn) {
  const [status, setStatus] = useState(null);
  const invokeRef = useRef(invokeFn);
  invokeRef.current = invokeFn;
  const mounted = useRef(true);

  // `changed`: the hotkey was registered anew, so the status read before (a trigger the desktop
  // confirmed for the old keys) no longer holds while the new one is read.
  const refresh = useCallback(async ({ changed = false } = {}) => {
    if (changed && mounted.current) setStatus(null);
    try {
      const reply = await invokeRef.current('get_binding_status');
      if (mounted.current) setStatus(reply ?? null);
    } catch (failure) {
      console.warn('Failed to read hotkey registration state:', failure);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    refresh();
    // The desktop answers for its binding later, and may change it.
    let unlisten = null;
    listen('hotkey-binding-changed', ({ payload }) => {
      if (mounted.current && payload && typeof payload === 'object') setStatus(payload);
    }).then((stop) => { if (mounted.current) unlisten = stop; else stop?.(); })
      .catch((failure) => console.warn('Failed to follow the hotkey registration:', failure));
    return () => {
      mounted.current = false;
      unlisten?.();
    };
  }, [refresh]);

  return { status, refresh };
}

// True when the hotkey is not registered because of a refusal (in use or failed).
export function bindingUnavailable(status) {
  return status?.state === 'in_use' || status?.state === 'failed';
}

// A change or reset that the core refused, in the form of a registration status: "in_use" when
// its reason says another program holds the keys (the desktop's own wording), else "failed".
export function refusedStatus(error) {
  return { state: /is taken by another program/.test(error) ? 'in_use' : 'failed', error };
}
