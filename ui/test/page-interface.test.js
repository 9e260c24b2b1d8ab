import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { installBridge } from './bridge-fixture.js';
import { check, emit, getCurrentWindow, invoke, listen, LogicalSize, relaunch } from '../src/shell/index.js';

let bridge;
let replies;

// Replies by command name: a value, or an object {reject: reason}.
function answer(message) {
  const reply = replies[message.cmd];
  if (reply && typeof reply === 'object' && 'reject' in reply) return Promise.reject(reply.reject);
  return Promise.resolve(reply ?? null);
}

beforeEach(() => {
  replies = {};
  bridge = installBridge(answer);
});

describe('invoke', () => {
  test('posts the command with its arguments and resolves with the reply', async () => {
    replies.get_settings = { theme: 'dark' };
    assert.deepEqual(await invoke('get_settings'), { theme: 'dark' });
    await invoke('update_setting', { key: 'theme', value: 'light' });
    assert.deepEqual(bridge.posted, [
      { cmd: 'get_settings', args: {} },
      { cmd: 'update_setting', args: { key: 'theme', value: 'light' } },
    ]);
  });

  test('rejects with the error text, whether the native side gives a string or an error', async () => {
    replies.a = { reject: 'Failed to save: disk full' };
    replies.b = { reject: new Error('Command not available yet: b') };
    await assert.rejects(invoke('a'), (reason) => reason === 'Failed to save: disk full');
    await assert.rejects(invoke('b'), (reason) => reason === 'Command not available yet: b');
  });

  test('rejects when the page runs outside the shell', async () => {
    globalThis.window = {};
    await assert.rejects(invoke('get_settings'), (reason) => reason === 'The page bridge is not available');
  });
});

describe('events', () => {
  test('a listener is registered only after the window may listen, and unlisten ends it', async () => {
    const seen = [];
    const unlisten = await listen('mic-level', (event) => seen.push(event.payload));
    assert.deepEqual(bridge.posted[0], { cmd: 'plugin:event|listen', args: { event: 'mic-level' } });
    bridge.window.__CORVA_IPC__.receiveEvent('mic-level', [0.1, 0.2]);
    bridge.window.__CORVA_IPC__.receiveEvent('other', 1);
    unlisten();
    bridge.window.__CORVA_IPC__.receiveEvent('mic-level', [0.3]);
    assert.deepEqual(seen, [[0.1, 0.2]]);
    assert.equal(bridge.posted[1].cmd, 'plugin:event|unlisten');
    assert.equal(bridge.posted[1].args.event, 'mic-level');
  });

  test('a refused subscription rejects with the permission text and never delivers', async () => {
    replies['plugin:event|listen'] = { reject: 'Command plugin:event|listen not allowed by ACL' };
    const seen = [];
    await assert.rejects(listen('show-overlay', () => seen.push(1)), (reason) =>
      reason === 'Command plugin:event|listen not allowed by ACL');
    bridge.window.__CORVA_IPC__.receiveEvent('show-overlay', null);
    assert.deepEqual(seen, []);
  });

  test('a handler that throws does not keep the others from the event', async () => {
    const seen = [];
    await listen('tick', () => {
      throw new Error('broken');
    });
    await listen('tick', (event) => seen.push(event.payload));
    const errors = console.error;
    console.error = () => {};
    try {
      bridge.window.__CORVA_IPC__.receiveEvent('tick', undefined);
    } finally {
      console.error = errors;
    }
    assert.deepEqual(seen, [null]);
  });

  test('emit sends the event with its payload', async () => {
    await emit('navigate-to-tab', 'audio');
    assert.deepEqual(bridge.posted, [{ cmd: 'plugin:event|emit', args: { event: 'navigate-to-tab', payload: 'audio' } }]);
  });
});

describe('current window', () => {
  test('window operations are shell commands of the calling window', async () => {
    const win = getCurrentWindow();
    replies['plugin:window|is_focused'] = true;
    await win.hide();
    await win.minimize();
    await win.close();
    assert.equal(await win.isFocused(), true);
    await win.startDragging();
    await win.setSize(new LogicalSize(740, 560));
    assert.deepEqual(
      bridge.posted.map((m) => m.cmd),
      ['plugin:window|hide', 'plugin:window|minimize', 'plugin:window|close', 'plugin:window|is_focused',
        'plugin:window|start_dragging', 'plugin:window|set_size'],
    );
    assert.deepEqual(bridge.posted.at(-1).args, { size: { type: 'Logical', width: 740, height: 560 } });
  });

  test('focus changes arrive without a subscription command', async () => {
    const seen = [];
    const stop = await getCurrentWindow().onFocusChanged(({ payload }) => seen.push(payload));
    bridge.window.__CORVA_IPC__.receiveEvent('corva://focus-changed', false);
    stop();
    bridge.window.__CORVA_IPC__.receiveEvent('corva://focus-changed', true);
    assert.deepEqual(seen, [false]);
    assert.deepEqual(bridge.posted, []);
  });
});

describe('updater and process', () => {
  test('check resolves with null when nothing is offered', async () => {
    assert.equal(await check(), null);
  });

  test('download and install reports only its own progress', async () => {
    replies['plugin:updater|check'] = { currentVersion: '1.0.15', version: '1.0.16', date: null, body: 'Notes' };
    const update = await check();
    assert.equal(update.version, '1.0.16');
    const progress = [];
    replies['plugin:updater|download_and_install'] = null;
    const ipc = bridge.window.__CORVA_IPC__;
    const original = bridge.window.webkit.messageHandlers.corvaIpc.postMessage;
    bridge.window.webkit.messageHandlers.corvaIpc.postMessage = (message) => {
      const result = original(message);
      if (message.cmd === 'plugin:updater|download_and_install') {
        const id = message.args.progressId;
        ipc.receiveEvent('corva://updater-progress', { id, event: 'Started', data: { contentLength: 1000 } });
        ipc.receiveEvent('corva://updater-progress', { id: 'other', event: 'Progress', data: { chunkLength: 1 } });
        ipc.receiveEvent('corva://updater-progress', { id, event: 'Progress', data: { chunkLength: 400 } });
        ipc.receiveEvent('corva://updater-progress', { id, event: 'Finished' });
      }
      return result;
    };
    await update.downloadAndInstall((event) => progress.push(event));
    assert.deepEqual(progress, [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 400 } },
      { event: 'Finished', data: {} },
    ]);
    assert.deepEqual(bridge.posted.at(-1).args.version, '1.0.16');
    // Once finished, later progress events reach nobody.
    ipc.receiveEvent('corva://updater-progress', { id: bridge.posted.at(-1).args.progressId, event: 'Progress' });
    assert.equal(progress.length, 3);
  });

  test('a failed install rejects with its error', async () => {
    replies['plugin:updater|check'] = { currentVersion: '1.0.15', version: '1.0.16' };
    replies['plugin:updater|download_and_install'] = { reject: 'signature does not verify' };
    const update = await check();
    await assert.rejects(update.downloadAndInstall(() => {}), (reason) => reason === 'signature does not verify');
  });

  test('relaunch asks the process plug-in to restart', async () => {
    await relaunch();
    assert.deepEqual(bridge.posted, [{ cmd: 'plugin:process|restart', args: {} }]);
  });
});
