import { useEffect } from 'react';
import { getCurrentWindow, invoke } from '../shell/index.js';
import { classifySmartDrag } from './smartDrag.js';
import { isTraceFlagOn, traceRecord } from './interactionTrace.js';
import { hasNativeDesktopFeatures } from './platform.js';

// Every press on a non-interactive spot moves the window, on the platforms whose shell needs it.
export function useSmartWindowDrag() {
  useEffect(() => {
    let active = true;
    let onMouseDown = null;
    (async () => {
      const appWindow = getCurrentWindow();
      const platform = await invoke('get_platform');
      if (!active || !hasNativeDesktopFeatures(platform)) return;
      onMouseDown = (event) => {
        if (classifySmartDrag(event.button, event.target) !== 'start-window-drag') return;
        appWindow.startDragging().catch((error) => console.debug('[window-drag] startDragging failed', error));
      };
      document.addEventListener('mousedown', onMouseDown);
    })().catch((error) => console.debug('[window-drag] failed to initialize smart dragging', error));
    return () => {
      active = false;
      if (onMouseDown) document.removeEventListener('mousedown', onMouseDown);
    };
  }, []);
}

// Fixed when the pages are built; the released build leaves it unset.
const TRACE_ENABLED = isTraceFlagOn(typeof __CORVA_INTERACTION_TRACE__ === 'undefined' ? undefined : __CORVA_INTERACTION_TRACE__);

export function useInteractionTrace(scope) {
  useEffect(() => {
    if (!TRACE_ENABLED) return undefined;
    const log = (event) => console.info('[ui-trace]', traceRecord(event, scope, document.activeElement));
    const types = ['mousedown', 'click', 'wheel', 'focusin'];
    for (const type of types) document.addEventListener(type, log, { capture: true, passive: type === 'wheel' });
    console.info(`[ui-trace] enabled (${scope})`);
    return () => {
      for (const type of types) document.removeEventListener(type, log, { capture: true });
      console.info(`[ui-trace] disabled (${scope})`);
    };
  }, [scope]);
}
