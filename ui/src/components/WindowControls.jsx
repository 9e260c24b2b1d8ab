import { useEffect, useState } from 'react';
import { getCurrentWindow, invoke } from '../shell/index.js';
import { FALLBACK_PLATFORM } from '../design/platform.js';
import { CrossIcon, DashIcon } from './icons.jsx';
import { DEFAULT_DECORATION_LAYOUT, windowButtonPlacement } from './windowButtonLayout.js';

// Close and minimise buttons where the desktop puts them: the macOS order at the left, on Linux
// the desktop's window-button layout, elsewhere at the right. The close button hides the window
// (settings) or closes it (onboarding), as `closeWith` says.
export function WindowControls({ closeWith = 'hide' }) {
  const [placement, setPlacement] = useState(() => windowButtonPlacement(FALLBACK_PLATFORM));
  useEffect(() => {
    let mounted = true;
    (async () => {
      const platform = await invoke('get_platform').catch(() => FALLBACK_PLATFORM);
      const layout = platform === 'linux'
        ? await invoke('get_window_button_layout').catch(() => DEFAULT_DECORATION_LAYOUT)
        : undefined;
      if (mounted) setPlacement(windowButtonPlacement(platform, layout));
    })();
    return () => {
      mounted = false;
    };
  }, []);

  const appWindow = getCurrentWindow();
  const buttons = {
    close: (
      <button key="close" type="button" className="window-control-btn close" title="Close" aria-label="Close"
        onClick={() => appWindow[closeWith]().catch((error) => console.error(`Failed to ${closeWith} window:`, error))}>
        <CrossIcon size={10} />
      </button>
    ),
    minimize: (
      <button key="minimize" type="button" className="window-control-btn minimize" title="Minimize" aria-label="Minimize"
        onClick={() => appWindow.minimize().catch((error) => console.error('Failed to minimize window:', error))}>
        <DashIcon size={10} />
      </button>
    ),
  };
  return (
    <>
      {['left', 'right'].filter((side) => placement[side].length > 0).map((side) => (
        <div key={side} className={`window-controls ${side}${placement.round ? ' round' : ''}`} data-window-controls={side}>
          {placement[side].map((name) => buttons[name])}
        </div>
      ))}
    </>
  );
}
