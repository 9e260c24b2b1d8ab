import { useLayoutEffect, useRef } from 'react';
import * as ScrollArea from '@radix-ui/react-scroll-area';
import { DRAG_REGION_ATTRIBUTE, useInteractionTrace, useSmartWindowDrag } from '../../design/ResinDesign.jsx';
import { styleNonce } from '../../design/styleNonce.js';
import { SettingsSidebar } from './SettingsSidebar.jsx';
import { WindowControls } from '../../components/WindowControls.jsx';

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

export function SettingsWindowFrame({ activeTab, onSelectTab, children }) {
  const viewport = useRef(null);
  useSmartWindowDrag();
  useInteractionTrace('settings-window');

  useLayoutEffect(() => {
    if (viewport.current) viewport.current.scrollTop = 0;
  }, [activeTab]);

  return (
    <div className="resin-body" data-page="settings">
      <div className="window-stack">
        <div className="window-inner">
          <div className="grain" />
          <div className="window-drag-region" {...dragRegion} />
          <WindowControls />
          <SettingsSidebar activeTab={activeTab} onSelectTab={onSelectTab} />
          <main className="main-content">
            <ScrollArea.Root className="h-full w-full">
              <ScrollArea.Viewport ref={viewport} className="scrollbar-viewport" nonce={styleNonce()}>
                <div className="px-10 pt-2 pb-10" data-active-tab={activeTab}>{children}</div>
              </ScrollArea.Viewport>
              <ScrollArea.Scrollbar orientation="vertical" className="scrollbar-track" data-no-drag="true">
                <ScrollArea.Thumb className="scrollbar-thumb" data-no-drag="true" />
              </ScrollArea.Scrollbar>
            </ScrollArea.Root>
          </main>
        </div>
      </div>
    </div>
  );
}
