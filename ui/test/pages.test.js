// The four documents, served from the real asset table with the real per-response policy by
// corva_asset_test_server, load in Chromium without policy violations or page errors. A stand-in
// for the native message handler forwards the page bridge to the server's permission check.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import { CHROMIUM, CHROMIUM_ARGS, SERVER, startServer } from './harness/browser.js';

// Runs before any page script: records policy violations and the bridge messages, and posts
// bridge messages to the server as the calling window.
function bridgeStandIn(windowLabel) {
  window.__violations = [];
  window.__posted = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push({ directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
  });
  window.webkit = {
    messageHandlers: {
      corvaIpc: {
        postMessage(message) {
          window.__posted.push(message);
          return fetch('/__bridge', { method: 'POST', body: JSON.stringify({ window: windowLabel, ...message }) })
            .then((response) => response.json())
            .then((reply) => ('error' in reply ? Promise.reject(reply.error) : reply.value));
        },
      },
    },
  };
}

const PAGES = [
  // The loopback server serves no application commands, so the settings load reports its failure.
  { path: '/', window: 'settings', ready: '[data-page="settings"]', expectedConsoleError: 'Failed to load settings:' },
  { path: '/onboarding.html', window: 'onboarding', ready: '[data-page="onboarding"]',
    expectedConsoleError: 'Failed to load settings:' },
  { path: '/overlay.html', window: 'overlay', ready: '.recording-overlay',
    expectedConsoleError: '[Overlay] Failed to register Vexa listeners' },
  { path: '/tooltip.html', window: 'tooltip', ready: '#shape' },
];

describe('embedded pages in Chromium', { skip: !SERVER && 'CORVA_ASSET_SERVER is not set' }, () => {
  let server;
  let context;
  let profile;
  let initScript;

  before(async () => {
    server = await startServer();
    initScript = await (await fetch(`${server.origin}/__page-init.js`)).text();
    profile = mkdtempSync(join(tmpdir(), 'corva-pages-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
  });

  after(async () => {
    await context?.close();
    server?.child.removeAllListeners('exit');
    server?.child.stdin.end();
    server?.child.kill();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  async function open(page, spec) {
    const problems = [];
    const consoleErrors = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
    page.on('console', (message) => message.type() === 'error' && consoleErrors.push(message.text()));
    await page.addInitScript(`(${bridgeStandIn})(${JSON.stringify(spec.window)});\n${initScript}`);
    const response = await page.goto(server.origin + spec.path, { waitUntil: 'load' });
    await page.waitForSelector(spec.ready, { state: 'attached' });
    return { response, problems, consoleErrors };
  }

  for (const spec of PAGES) {
    test(`${spec.path} loads under its policy`, async () => {
      const page = await context.newPage();
      const consoleErrorSeen = spec.expectedConsoleError
        ? page.waitForEvent('console', (message) => message.text().includes(spec.expectedConsoleError))
        : null;
      const { response, problems, consoleErrors } = await open(page, spec);
      assert.equal(response.status(), 200);
      const policy = response.headers()['content-security-policy'];
      assert.match(policy, /^default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-[A-Za-z0-9+/]{43}='/);
      if (consoleErrorSeen) await consoleErrorSeen;
      // Let pending bridge replies settle before reading what was reported.
      await page.evaluate(() => Promise.all(window.__pending ?? []));
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
      assert.deepEqual(problems, []);
      const unexpected = consoleErrors.filter((text) => !spec.expectedConsoleError || !text.includes(spec.expectedConsoleError));
      assert.deepEqual(unexpected, []);
      await page.close();
    });
  }

  test('the tooltip subscribes to its events and its nonce-carrying style applies', async () => {
    const page = await context.newPage();
    await open(page, PAGES[3]);
    await page.waitForFunction(() => window.__posted.length >= 2);
    const posted = await page.evaluate(() => window.__posted);
    assert.deepEqual(posted, [
      { cmd: 'plugin:event|listen', args: { event: 'tooltip-state' } },
      { cmd: 'plugin:event|listen', args: { event: 'mic-level' } },
    ]);
    const width = await page.evaluate(() => getComputedStyle(document.getElementById('shape')).width);
    assert.equal(width, '80px');
    await page.evaluate(() => window.__CORVA_IPC__.receiveEvent('tooltip-state', 'processing'));
    assert.equal(await page.evaluate(() => document.getElementById('shape').className), 'processing');
    await page.close();
  });

  test('only the initialisation script runs inline: its hash admits it, anything else is refused', async () => {
    const page = await context.newPage();
    await open(page, PAGES[0]);
    const outcome = await page.evaluate((source) => {
      const run = (text) => {
        const script = document.createElement('script');
        script.textContent = text;
        document.head.appendChild(script);
      };
      const before = window.__violations.length;
      run(source);
      const afterInit = window.__violations.length;
      run('window.__injected = true;');
      return new Promise((resolve) => setTimeout(() => resolve({
        initViolations: afterInit - before,
        injected: window.__injected === true,
        violations: window.__violations.map((v) => v.directive),
      }), 50));
    }, initScript);
    // The scroll area's own style element carries the document's style nonce.
    const scrollbarWidth = await page.evaluate(() =>
      getComputedStyle(document.querySelector('[data-radix-scroll-area-viewport]')).scrollbarWidth);
    assert.equal(scrollbarWidth, 'none');
    assert.equal(outcome.initViolations, 0);
    assert.equal(outcome.injected, false);
    assert.deepEqual(outcome.violations, ['script-src-elem']);
    await page.close();
  });
});
