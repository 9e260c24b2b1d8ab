// Runs the shell's page initialisation script in a fake window whose native message handler is
// the given function, so the page interface module can be tested without a web view.
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

export const INIT_SCRIPT_PATH = new URL('../../src/app_context/page_init.js', import.meta.url);

export function installBridge(postMessage) {
  const posted = [];
  const window = {
    webkit: {
      messageHandlers: {
        corvaIpc: {
          postMessage(message) {
            // Messages cross to the native side as JSON.
            posted.push(JSON.parse(JSON.stringify(message)));
            return postMessage(message);
          },
        },
      },
    },
  };
  vm.runInNewContext(readFileSync(INIT_SCRIPT_PATH, 'utf8'), { window, console, Promise, Map, Array, Object, String });
  globalThis.window = window;
  return { window, posted };
}
