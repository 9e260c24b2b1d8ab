import { useEffect, useState } from 'react';
import { getCurrentWindow, invoke } from '../shell/index.js';
import { CrossIcon, DashIcon } from './icons.jsx';

// Close and minimise buttons, on the left in the macOS order and on the right elsewhere. The close
// button hides the window (settings) or closes it (onboarding), as `closeWith` says.
export function WindowControls({ closeWith = 'hide' }) {
  const [platform, setPlatform] = useState('windows');
  useEffect(() => {
    let mounted = true;
    invoke('get_platform')
      .catch(() => 'windows')
      .then((reply) => mounted && setPlatform(reply));
    return () => {
      mounted = false;
    };
  }, []);

  const appWindow = getCurrentWindow();
  const close = (
    <button key="close" type="button" className="window-control-btn close" title="Close" aria-label="Close"
      onClick={() => appWindow[closeWith]().catch((error) => console.error(`Failed to ${closeWith} window:`, error))}>
      <CrossIcon size={10} />
    </button>
  );
  const minimize = (
    <button key="minimize" type="button" className="window-control-btn minimize" title="Minimize" aria-label="Minimize"
      onClick={() => appWindow.minimize().catch((error) => console.error('Failed to minimize window:', error))}>
      <DashIcon size={10} />
    </button>
  );
  const isMac = platform === 'macos';
  return (
    <div className={isMac ? 'window-controls left' : 'window-controls right'}>
      {isMac ? [close, minimize] : [minimize, close]}
    </div>
  );
}
