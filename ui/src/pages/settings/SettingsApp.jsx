import * as ScrollArea from '@radix-ui/react-scroll-area';
import { getCurrentWindow } from '../../shell/index.js';
import { ResinPage } from '../../design/ResinDesign.jsx';
import { styleNonce } from '../../design/styleNonce.js';

export function SettingsApp() {
  return (
    <ResinPage>
      <ScrollArea.Root className="h-screen w-full overflow-hidden">
        <ScrollArea.Viewport className="h-full w-full p-6" nonce={styleNonce()}>
          <h1 className="text-lg font-semibold" data-page="settings">Corvane Settings</h1>
          <button type="button" className="mt-4 rounded px-3 py-1" onClick={() => getCurrentWindow().hide().catch(console.error)}>
            Close
          </button>
        </ScrollArea.Viewport>
        <ScrollArea.Scrollbar orientation="vertical">
          <ScrollArea.Thumb />
        </ScrollArea.Scrollbar>
      </ScrollArea.Root>
    </ResinPage>
  );
}
