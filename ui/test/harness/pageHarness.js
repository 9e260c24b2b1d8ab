// Opens one of the embedded pages under its real policy with a mocked native side and a controlled
// clock, and gives the test the calls, the console and a way to send events.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { mockNative } from './mockNative.js';
import { SERVER, startBrowser } from './browser.js';

export const skipWithoutServer = !SERVER && 'CORVA_ASSET_SERVER is not set';

export const PAGE_WINDOWS = {
  settings: { path: '/', window: 'settings' },
  overlay: { path: '/overlay.html', window: 'overlay' },
  tooltip: { path: '/tooltip.html', window: 'tooltip' },
  onboarding: { path: '/onboarding.html', window: 'onboarding' },
};

// Registers the browser's start and stop with the enclosing describe.
export function useBrowser(options) {
  const shared = {};
  before(async () => {
    Object.assign(shared, await startBrowser(options));
  });
  after(async () => {
    await shared.stop?.();
  });
  return shared;
}

export async function openPage(browser, page, { query = '', replies = {}, clock = true, allowConsoleErrors = [], windowLabel, initScript = '', keepStorage = false } = {}) {
  const spec = PAGE_WINDOWS[page];
  const tab = await browser.context.newPage();
  const consoleMessages = [];
  const problems = [];
  tab.on('console', (message) => consoleMessages.push({ type: message.type(), text: message.text() }));
  tab.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  tab.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  if (clock) {
    // Time stands still unless a test moves it. The installed clock runs until it is paused, and on
    // a loaded machine that can take seconds: the pause lies far enough ahead never to be in the past.
    // No page has loaded yet, so no timer fires on the way there.
    const start = new Date('2026-03-01T10:00:00Z');
    await tab.clock.install({ time: start });
    await tab.clock.pauseAt(new Date(start.getTime() + 10 * 60 * 1000));
  }
  // Pages share the browser's storage, as the application's views share theirs: each test starts
  // without what an earlier page left there, unless it asks to keep it.
  if (!keepStorage) await tab.addInitScript(() => { try { localStorage.clear(); } catch { /* no storage */ } });
  if (initScript) await tab.addInitScript(initScript);
  await tab.addInitScript(`(${mockNative})(${JSON.stringify({ windowLabel: windowLabel ?? spec.window, replies })});\n${browser.initScript}`);
  const response = await tab.goto(browser.origin + spec.path + query, { waitUntil: 'load' });
  assert.equal(response.status(), 200);

  const harness = {
    page: tab,
    consoleMessages,
    calls: () => tab.evaluate(() => window.__mock.calls),
    async commands() {
      return (await harness.calls()).map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:event|'));
    },
    async callsOf(cmd) {
      return (await harness.calls()).filter((call) => call.cmd === cmd);
    },
    // Waits until the page has made the command count times and each of these calls was answered, held
    // or refused: a settle() after it sees the page's reaction to the reply.
    async waitForCalls(cmd, count = 1) {
      await tab.waitForFunction(([c, n]) => window.__mock.handled.filter((call) => call.cmd === c).length >= n, [cmd, count],
        { polling: 20 });
    },
    // Events reach a page only once it has subscribed: its listen call was answered and the bridge
    // registered the handler.
    async waitForListener(event) {
      await tab.waitForFunction((name) => window.__mock.handled.some((call) => call.cmd === 'plugin:event|listen'
        && call.args.event === name), event, { polling: 20 });
      await harness.settle();
    },
    emit: (name, payload = null) => tab.evaluate(([n, p]) => window.__mock.emit(n, p), [name, payload]),
    setReply: (cmd, spec) => tab.evaluate(([c, s]) => window.__mock.setReply(c, s), [cmd, spec]),
    release: (cmd, spec) => tab.evaluate(([c, s]) => window.__mock.settle(c, s), [cmd, spec]),
    // Lets pending replies, renders and effects run without moving the clock.
    async settle() {
      for (let i = 0; i < 3; i += 1) await tab.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
      await tab.evaluate(() => new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(null);
      }));
    },
    // CSS animations and transitions run on real time, not on the test clock: ends them, so that
    // sizes and positions are those of the settled layout (endless ones keep running).
    finishAnimations: () => tab.evaluate(() => document.getAnimations().forEach((animation) => {
      try { animation.finish(); } catch { /* endless */ }
    })),
    async advance(ms) {
      await tab.clock.runFor(ms);
      await harness.settle();
    },
    async waitForConsole(fragment) {
      while (!consoleMessages.some((m) => m.text.includes(fragment))) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    },
    text: (selector) => tab.locator(selector).first().innerText(),
    consoleTexts: (type) => consoleMessages.filter((m) => !type || m.type === type).map((m) => m.text),
    // Fails on policy violations, page errors and console errors other than the allowed ones.
    async close() {
      const violations = await tab.evaluate(() => window.__mock.violations);
      await tab.close();
      assert.deepEqual(violations, [], 'content-security-policy violations');
      assert.deepEqual(problems, []);
      const errors = consoleMessages.filter((m) => m.type === 'error'
        && !allowConsoleErrors.some((allowed) => m.text.includes(allowed)));
      assert.deepEqual(errors.map((m) => m.text), [], 'unexpected console errors');
    },
  };
  return harness;
}
